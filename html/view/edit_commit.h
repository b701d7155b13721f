#pragma once
// Text inputs, textareas and date inputs report edits as the web does: an
// "input" after each edit and one "change" once an edited value is
// committed (Enter in a one-line input, or the focus leaving it). The view
// remembers the element whose edit is not committed yet.

namespace html {

class element;
class view;

// Whether `el` commits its edits (text-like and date inputs, textareas)
// rather than reporting each edit as a change.
bool commits_edits(const element* el);
// `el` when it commits its edits, else the nearest ancestor that does
// within a few levels (the parts of a date input); null when none.
element* committing_element(element* el);
// `el` holds an edit not committed yet.
void note_uncommitted_edit(view* v, element* el);
// Sends "change" to `el` when it, or an element inside it, holds an edit not
// committed yet (`inside`: `el` is an ancestor of the edited element).
void commit_edit(view* v, element* el, bool inside);
// Whether `el` is a one-line input, where Enter commits.
bool commits_on_enter(const element* el);
// Delivers now the "input" events of text inputs and textareas that the
// view's queue holds, one per element, so that each keystroke's listeners
// read the value that keystroke made, before its key-up.
void deliver_queued_edits(view* v);

}  // namespace html
