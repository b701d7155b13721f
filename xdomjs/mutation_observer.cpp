/*
 * Connects changes in the DOM tree to MutationObserver objects that are written in script. A
 * native sink keeps a table of watched nodes and works as a coarse filter: a change with no
 * watched node at or above its target goes no further. One that passes is packed into a `change`,
 * which deliver turns into eight arguments for the realm's recorder function. The recorder matches
 * observers and options exactly, queues the records and runs the callbacks from a microtask, so no
 * observer callback runs inside the tree operation. Child-list changes of one target between
 * begin_batch and end_batch are gathered into a single record. The sink stays registered with the
 * DOM while the table has entries or a batch is open.
 */
#include "xdomjs/mutation_observer.h"

#include <iterator>
#include <unordered_map>

#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/mutation_hooks.h"
#include "html/dom/names.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "xdomjs/dom_classes.h"
#include "xdomjs/native_module.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/context.h"
#include "xdomjs/host/document_context.h"
#include "xdomjs/host/value_conversion.h"
#include "tool/utf8.h"
#include "xdomjs/web_realm_state.h"

namespace vjs {

namespace {

// The nodes some observer watches, each with the document of the realm that
// watches it. Trees live on the UI thread, as does this table. An element
// that died while watched is dropped on the next observe; texts have no
// weak links, so theirs stay until unobserved or the realm ends. Until then
// a stale entry only makes a change look worth a closer look: the script
// side matches nodes exactly.
struct watched_node {
  // Weak, and compared with the node on lookup, so a new element at the address of a dead one is
  // not taken for the watched one.
  tool::weak_handle<html::element> element;  // empty for texts and comments
  tool::weak_handle<html::document> realm;
  bool is_element = false;
  const web_realm_state* state = nullptr;  // compared only: the realm's end drops its entries
  // Counts observer and node pairs: the script calls native observe once for a pair, since
  // observing the same node again only replaces the options. Two observers on one node give 2, and
  // the entry goes when both have let go.
  int32_t observers = 0;
};

// One sink serves the realms together, so each table entry carries its own realm and state.
class observer_sink final : public html::mutation_sink {
 public:
  void watch(html::node* n, html::document* realm, const web_realm_state* state);
  void unwatch(html::node* n);
  void forget_realm(const web_realm_state* state);

  void child_list(html::element* target, tool::slice<tool::handle<html::node>> added,
                  tool::slice<tool::handle<html::node>> removed, html::node* previous, html::node* next) override;
  void attribute(html::element* target, int32_t name_id, const tool::ustring* old_value) override;
  void character_data(html::node* target, tool::wchars old_value) override;
  void begin_batch(html::element* target) override;
  void end_batch(html::element* target) override;

 private:
  // One change for the script side.
  struct change {
    // Either "childList", "attributes" or "characterData". deliver recognises "attributes" by its
    // first letter, so another type starting with 'a' would be given a name as well.
    const char* type = "childList";
    // These handles hold the nodes until the change is delivered, even when the tree has already
    // dropped them.
    tool::handle<html::node> target;
    tool::array<tool::handle<html::node>> added, removed;
    // The script objects of nodes removed inside a batch, made as they
    // leave: a node's object made after its unloading would never be let go.
    tool::array<hvalue> removed_objects;
    // The siblings on either side of the changed place. In a batch they come from different
    // reports: previous from the first, next from the last.
    tool::handle<html::node> previous, next;
    tool::ustring name;
    // Tells an empty old value from none: the first reaches the script as "", the second as null.
    bool has_old_value = false;
    tool::ustring old_value;
  };
  // The realm's document when `target` or an ancestor is watched.
  html::document* watching_realm(html::node* target);
  void deliver(change& c);
  bool inside_batch_additions(html::node* target) const;
  void prune();

  // The key is only an address to look up and is never followed, as the node behind it may be
  // gone.
  std::unordered_map<const html::node*, watched_node> watched_;
  // The open batch: child-list changes of its target are gathered.
  html::element* batch_target_ = nullptr;
  // Counts nested begin_batch calls for batch_target_ only; batches on other targets leave it
  // alone.
  int32_t batch_depth_ = 0;
  bool batch_has_change_ = false;
  change batch_;
};

// Made on first use and then shared; natives, realm teardown and DOM reports all work on this one
// table.
observer_sink& sink() {
  static observer_sink* s = new observer_sink();  // lives for the process: the DOM may report at exit
  return *s;
}

// An empty element handle means a dead node only when is_element is set, because text and comment
// entries never fill it. An entry whose realm document is gone is dropped for either kind.
void observer_sink::prune() {
  for (auto it = watched_.begin(); it != watched_.end();) {
    if ((it->second.element.ptr() == nullptr && it->second.is_element) || !it->second.realm.ptr())
      it = watched_.erase(it);
    else
      ++it;
  }
}

// Pruning comes first: a dead element's entry at the same address would otherwise be found by the
// lookup below and pass its old count on to the new node.
void observer_sink::watch(html::node* n, html::document* realm, const web_realm_state* state) {
  prune();
  watched_node& w = watched_[n];
  w.is_element = n->is_element();
  if (w.is_element) w.element = static_cast<html::element*>(n);
  w.realm = realm;
  w.state = state;
  ++w.observers;
  // Done on each watch because unwatch and forget_realm withdraw the sink when the table runs
  // empty.
  html::set_observing_mutation_sink(this);
}

// An unknown node changes no count. With an open batch the sink stays registered even if the table
// is now empty, so that the closing end_batch still arrives; end_batch then withdraws it.
void observer_sink::unwatch(html::node* n) {
  auto it = watched_.find(n);
  if (it != watched_.end() && --it->second.observers <= 0) watched_.erase(it);
  prune();
  if (watched_.empty() && batch_depth_ == 0) html::set_observing_mutation_sink(nullptr);
}

// Drops the realm's entries whatever their observer counts, since its script can no longer
// unobserve them. The state is being destroyed at this point, so its address is compared and
// nothing is read from it.
void observer_sink::forget_realm(const web_realm_state* state) {
  for (auto it = watched_.begin(); it != watched_.end();) {
    if (it->second.state == state)
      it = watched_.erase(it);
    else
      ++it;
  }
  if (watched_.empty() && batch_depth_ == 0) html::set_observing_mutation_sink(nullptr);
}

// Walks from the target towards the root and stops at the nearest live entry. Whether that entry
// asked for subtree changes is not known here: a watched grandparent always lets the change
// through, and the recorder drops it if no options fit. A null result also covers an entry whose
// realm document is gone, so callers treat it as unwatched.
html::document* observer_sink::watching_realm(html::node* target) {
  for (html::node* n = target; n; n = n->parent_element()) {
    auto it = watched_.find(n);
    if (it != watched_.end() && (!it->second.is_element || it->second.element.ptr() == n)) return it->second.realm.ptr();
  }
  return nullptr;
}

// What a text input or textarea shows is its value, which the control
// keeps in nodes inside it: editing and setting the value are no tree
// changes. Changes of the control's own attributes are.
bool is_value_control(const html::element* el) {
  // Looked up once, on the first call, and kept, as this test runs for child-list reports and for
  // each ancestor in inside_value_control.
  static const int32_t textarea = html::tag_id("textarea", 8);
  return el->tag_id() == html::TAG_INPUT || el->tag_id() == textarea;
}

// Starts at the parent, so the control itself does not count as inside. An attribute set on an
// input is therefore reported, while a change to the text node within it is not.
bool inside_value_control(html::node* target) {
  for (html::element* el = target->parent_element(); el; el = el->parent_element())
    if (is_value_control(el)) return true;
  return false;
}

// True when the target is, or lies under, a node the open batch has added. Say a batch on a div
// added a ul with an li: a change on the li climbs from li to ul, finds ul among the added nodes
// and is swallowed. The climb ends at the batch target, so changes elsewhere in the tree answer
// false after reaching the root.
bool observer_sink::inside_batch_additions(html::node* target) const {
  for (html::node* n = target; n && n != batch_target_; n = n->parent_element())
    for (const auto& added : batch_.added)
      if (added.ptr() == n) return true;
  return false;
}

// The order of the tests matters. Control contents are dropped first, then changes of the batch
// target are gathered, then changes inside freshly added nodes are swallowed, and only what
// remains is delivered at once.
void observer_sink::child_list(html::element* target, tool::slice<tool::handle<html::node>> added,
                               tool::slice<tool::handle<html::node>> removed, html::node* previous,
                               html::node* next) {
  if (is_value_control(target) || inside_value_control(target)) return;
  if (batch_depth_ > 0 && target == batch_target_) {
    // Only the first report sets previous, while each one overwrites next. Reports with siblings
    // (A, B) and then (C, D) leave A and D, the neighbours of the whole changed range.
    if (!batch_has_change_) {
      batch_has_change_ = true;
      batch_.previous = previous;
    }
    for (const auto& n : added) batch_.added.push(n);
    // Script objects are made only if someone watches. They go to removed_objects and
    // batch_.removed stays empty, which is why deliver picks between the two lists.
    if (removed.size() > 0) {
      html::document* realm = watching_realm(target);
      context* full = realm ? existing_script_context(realm) : nullptr;
      if (full && full->ctx)
        for (const auto& n : removed) batch_.removed_objects.push(hvalue::adopt(node_to_js(full->ctx, n.ptr())));
    }
    batch_.next = next;
    return;
  }
  // Markup builds its new nodes in place: what happens inside them is part
  // of their arrival.
  if (batch_depth_ > 0 && inside_batch_additions(target)) return;
  // Asked before the change is built, so unwatched trees pay for the walk up but not for copying
  // the node lists.
  if (!watching_realm(target)) return;
  change c;
  c.target = target;
  c.added = tool::array<tool::handle<html::node>>(added);
  c.removed = tool::array<tool::handle<html::node>>(removed);
  c.previous = previous;
  c.next = next;
  deliver(c);
}

// A null old_value leaves has_old_value false, and the script then sees null. Whether an observer
// wants the old value or filters by name is left to the recorder; here both are passed on
// regardless.
void observer_sink::attribute(html::element* target, int32_t name_id, const tool::ustring* old_value) {
  if ((batch_depth_ > 0 && inside_batch_additions(target)) || !watching_realm(target) || inside_value_control(target))
    return;
  change c;
  c.type = "attributes";
  c.target = target;
  const tool::string name = html::attribute_name(name_id);
  c.name = tool::from_utf8(name.chars());
  c.has_old_value = old_value != nullptr;
  if (old_value) c.old_value = *old_value;
  deliver(c);
}

// The old text arrives as a view and is copied, so the change owns it through delivery.
void observer_sink::character_data(html::node* target, tool::wchars old_value) {
  if ((batch_depth_ > 0 && inside_batch_additions(target)) || !watching_realm(target) || inside_value_control(target))
    return;
  change c;
  c.type = "characterData";
  c.target = target;
  c.has_old_value = true;
  c.old_value = tool::ustring(old_value);
  deliver(c);
}

// A second begin for the same target only deepens the count, and the matching inner end delivers
// nothing: begin, begin, end, end on one div gives at most one record, at the last end. Each begin
// that was counted needs its end, or later changes of the target keep being gathered.
void observer_sink::begin_batch(html::element* target) {
  if (!target) return;
  if (batch_depth_ > 0 && target != batch_target_) return;  // an inner batch elsewhere reports as it goes
  if (batch_depth_++ == 0) {
    // A plain pointer is enough here because batch_.target, set just below, holds the element
    // until the batch closes.
    batch_target_ = target;
    batch_has_change_ = false;
    batch_ = change();
    batch_.target = target;
  }
}

// An end for a target other than the batch's is ignored, which mirrors the begin that was ignored
// for it.
void observer_sink::end_batch(html::element* target) {
  if (!target || batch_depth_ == 0 || target != batch_target_) return;
  if (--batch_depth_ > 0) return;
  // The batch is taken out and the members are reset before delivery, so a change reported while
  // deliver runs is handled as an ordinary one and not added to a finished batch.
  change c = std::move(batch_);
  batch_ = change();
  batch_target_ = nullptr;
  // Watching is checked now rather than at the start, so a batch with no change or no watcher left
  // ends silently.
  if (batch_has_change_ && watching_realm(c.target.ptr())) deliver(c);
  // Makes up for the withdrawal that unwatch and forget_realm put off while the batch was open.
  if (watched_.empty()) html::set_observing_mutation_sink(nullptr);
}

// Gives a new array, or an exception value after releasing a half-filled one. The index moves on
// only for nodes that have an object, so the array has no holes: a, an unloading node and b become
// [a, b].
script_value nodes_to_js(JSContext* ctx, const tool::array<tool::handle<html::node>>& nodes) {
  const script_value list = create_array(ctx);
  if (value_is_exception(list)) return list;
  uint32_t i = 0;
  for (const auto& n : nodes) {
    const script_value v = node_to_js(ctx, n.ptr());
    if (value_is_null(v)) continue;  // a node already unloading has no object
    if (set_property_index(ctx, list, i++, v) < 0) {
      release_value(ctx, list);
      return value_exception;
    }
  }
  return list;
}

// Storing a value in the array uses up a reference, so each object is retained first and the
// batch's own references stay valid. Entries whose object could not be made are left out.
script_value objects_to_js(JSContext* ctx, const tool::array<hvalue>& objects) {
  const script_value list = create_array(ctx);
  if (value_is_exception(list)) return list;
  uint32_t i = 0;
  for (const hvalue& o : objects) {
    if (value_is_null(o.get()) || value_is_exception(o.get())) continue;
    if (set_property_index(ctx, list, i++, retain_value(o.get())) < 0) {
      release_value(ctx, list);
      return value_exception;
    }
  }
  return list;
}

// Calls the realm's recorder with the change; a failure is reported and
// the change dropped, never passed back into the tree operation.
void observer_sink::deliver(change& c) {
  // The realm is looked up again from the target, and the change is dropped if its context or web
  // state no longer exists. The recorder is also missing until the first observe call has stored
  // it.
  html::document* realm = watching_realm(c.target.ptr());
  context* full = realm ? existing_script_context(realm) : nullptr;
  web_realm_state* state = full ? existing_web_state(*full) : nullptr;
  if (!state || state->mutation_recorder.is_empty() || !full->ctx) return;
  JSContext* ctx = full->ctx;
  // args owns the values and argv below only borrows them, so args has to live until the call is
  // over. The order is that of the recorder's parameters: type, target, added, removed, previous,
  // next, name, old_value.
  hvalue args[8];
  args[0] = hvalue::adopt(string_to_js(ctx, tool::chars(c.type)));
  args[1] = hvalue::adopt(node_to_js(ctx, c.target.ptr()));
  args[2] = hvalue::adopt(nodes_to_js(ctx, c.added));
  // removed_objects is filled only by a batch; a single change converts its removed nodes here.
  args[3] = hvalue::adopt(c.removed_objects.is_empty() ? nodes_to_js(ctx, c.removed) : objects_to_js(ctx, c.removed_objects));
  args[4] = hvalue::adopt(node_to_js(ctx, c.previous.ptr()));
  args[5] = hvalue::adopt(node_to_js(ctx, c.next.ptr()));
  args[6] = c.type[0] == 'a' ? hvalue::adopt(wstring_to_js(ctx, c.name.chars())) : hvalue();
  args[7] = c.has_old_value ? hvalue::adopt(wstring_to_js(ctx, c.old_value.chars())) : hvalue();
  script_value argv[8];
  for (int i = 0; i < 8; ++i) {
    // One failed conversion drops the whole change. The pending exception is taken and released so
    // that it does not surface later in unrelated script.
    if (value_is_exception(args[i].get())) {
      release_value(ctx, take_exception(ctx));
      return;
    }
    // An empty slot, such as the name of a characterData change, becomes null for the script.
    argv[i] = args[i].is_empty() ? value_null : args[i].get();
  }
  // Registrations are found through the target's script object, so without one the recorder could
  // match nothing.
  if (value_is_null(argv[1])) return;
  // Held by a local reference for the length of the call, independent of the realm state.
  const hvalue recorder = state->mutation_recorder;
  try {
    (void)full->call(recorder.get(), value_undefined, 8, argv);
  } catch (const exec_exception&) {
    (void)full->report_exception();
  }
}

// ---- the natives the script side calls ----

script_value native_observe(xcontext& c, script_value, int argc, script_value* argv) {
  // Anything that is not a node, or a call without a document realm, is ignored; the script has
  // already thrown its TypeError for a wrong target.
  html::node* n = js_to_node(c.ctx, arg(argc, argv, 0));
  context* full = c.full();
  html::document* realm = c.get_document();
  if (!n || !full || !realm) return value_undefined;
  web_realm_state& state = web_state_of(*full);
  // The script passes the same `record` function each time, so the first one is kept for the
  // realm's life and later ones are ignored.
  if (state.mutation_recorder.is_empty()) state.mutation_recorder = hvalue(arg(argc, argv, 1));
  sink().watch(n, realm, &state);
  return value_undefined;
}

// Called by disconnect once for each registration it removes, which keeps the table's count in
// step with the script's lists.
script_value native_unobserve(xcontext& c, script_value, int argc, script_value* argv) {
  if (html::node* n = js_to_node(c.ctx, arg(argc, argv, 0))) sink().unwatch(n);
  return value_undefined;
}

// An error thrown by one observer's callback is reported; the others run.
script_value native_report(xcontext& c, script_value, int argc, script_value* argv) {
  (void)c.report_exception(arg(argc, argv, 0));
  return value_undefined;
}

// The script reaches these as properties of `native`, so the names must match its calls. observe
// takes two arguments, the node and the recorder.
const function_list_entry native_members[] = {
    list_entry_function("observe", native_entry<native_observe>, 2),
    list_entry_function("unobserve", native_entry<native_unobserve>, 1),
    list_entry_function("report", native_entry<native_report>, 1),
};

// The observers, their options and records, and delivery. `native` gives
// observe/unobserve (the DOM's table of watched nodes) and report.
constexpr char observer_script[] = R"js(((native) => {
"use strict";
const queue = queueMicrotask;
const registrations = new WeakMap();  // node -> [{observer, options}]
const states = new WeakMap();         // observer -> {id, callback, records, nodes}
const token = Symbol();
let next_id = 0, scheduled = false;
const waiting = new Set();

class MutationRecord {
  constructor(key, fields) {
    if (key !== token) throw new TypeError("Illegal constructor");
    Object.assign(this, fields);
  }
  get [Symbol.toStringTag]() { return "MutationRecord"; }
}

const notify = () => {
  scheduled = false;
  const observers = [...waiting].sort((a, b) => states.get(a).id - states.get(b).id);
  waiting.clear();
  for (const observer of observers) {
    const state = states.get(observer);
    const records = state.records;
    state.records = [];
    if (!records.length) continue;
    try {
      state.callback.call(observer, records, observer);
    } catch (e) {
      native.report(e);
    }
  }
};

// One change from the DOM: a record for each observer that asked for it.
const record = (type, target, added, removed, previous, next, name, old_value) => {
  const interested = new Map();
  for (let node = target; node; node = node.parentNode) {
    const list = registrations.get(node);
    if (!list) continue;
    for (const {observer, options} of list) {
      if (node !== target && !options.subtree) continue;
      if (type === "attributes" && (!options.attributes ||
          (options.attributeFilter && !options.attributeFilter.includes(name)))) continue;
      if (type === "characterData" && !options.characterData) continue;
      if (type === "childList" && !options.childList) continue;
      if (!interested.has(observer)) interested.set(observer, null);
      if ((type === "attributes" && options.attributeOldValue) ||
          (type === "characterData" && options.characterDataOldValue)) interested.set(observer, old_value);
    }
  }
  for (const [observer, old] of interested) {
    states.get(observer).records.push(new MutationRecord(token, {
      type, target, addedNodes: node_list([...added]), removedNodes: node_list([...removed]), previousSibling: previous,
      nextSibling: next,
      attributeName: type === "attributes" ? name : null, attributeNamespace: null, oldValue: old,
    }));
    waiting.add(observer);
  }
  if (waiting.size && !scheduled) {
    scheduled = true;
    queue(notify);
  }
};

// Arrays that also answer item(), as node lists do; each record has its own.
const node_list = (nodes) => Object.defineProperty(nodes, "item", {value: (i) => nodes[i] ?? null});

const fail = (what, message) => new TypeError(`Failed to execute '${what}' on 'MutationObserver': ${message}`);

class MutationObserver {
  constructor(callback) {
    if (typeof callback !== "function")
      throw new TypeError("Failed to construct 'MutationObserver': parameter 1 is not of type 'Function'.");
    states.set(this, {id: next_id++, callback, records: [], nodes: []});
  }
  observe(target, init = {}) {
    const state = states.get(this);
    if (!state) throw new TypeError("Illegal invocation");
    if (!(target instanceof Node)) throw fail("observe", "parameter 1 is not of type 'Node'.");
    const options = {
      childList: !!init.childList, subtree: !!init.subtree,
      attributes: init.attributes === undefined ? undefined : !!init.attributes,
      characterData: init.characterData === undefined ? undefined : !!init.characterData,
      attributeOldValue: init.attributeOldValue === undefined ? undefined : !!init.attributeOldValue,
      characterDataOldValue: init.characterDataOldValue === undefined ? undefined : !!init.characterDataOldValue,
      attributeFilter: init.attributeFilter === undefined ? undefined : Array.from(init.attributeFilter, String),
    };
    if (options.attributes === undefined && (options.attributeOldValue !== undefined || options.attributeFilter))
      options.attributes = true;
    if (options.characterData === undefined && options.characterDataOldValue !== undefined)
      options.characterData = true;
    if (!options.childList && !options.attributes && !options.characterData)
      throw fail("observe", "The options object must set at least one of 'attributes', 'characterData', or 'childList' to true.");
    if (options.attributeOldValue && !options.attributes)
      throw fail("observe", "The options object may only set 'attributeOldValue' to true when 'attributes' is true or not present.");
    if (options.attributeFilter && !options.attributes)
      throw fail("observe", "The options object may only set 'attributeFilter' when 'attributes' is true or not present.");
    if (options.characterDataOldValue && !options.characterData)
      throw fail("observe", "The options object may only set 'characterDataOldValue' to true when 'characterData' is true or not present.");
    let list = registrations.get(target);
    if (!list) registrations.set(target, list = []);
    const existing = list.find((r) => r.observer === this);
    if (existing) {
      existing.options = options;
      return;
    }
    list.push({observer: this, options});
    state.nodes.push(new WeakRef(target));
    native.observe(target, record);
  }
  disconnect() {
    const state = states.get(this);
    if (!state) throw new TypeError("Illegal invocation");
    for (const ref of state.nodes) {
      const node = ref.deref();
      if (!node) continue;
      const list = registrations.get(node);
      const at = list ? list.findIndex((r) => r.observer === this) : -1;
      if (at < 0) continue;
      list.splice(at, 1);
      native.unobserve(node);
    }
    state.nodes = [];
    state.records = [];
  }
  takeRecords() {
    const state = states.get(this);
    if (!state) throw new TypeError("Illegal invocation");
    const records = state.records;
    state.records = [];
    return records;
  }
  get [Symbol.toStringTag]() { return "MutationObserver"; }
}

for (const [name, value] of [["MutationObserver", MutationObserver], ["MutationRecord", MutationRecord]])
  Object.defineProperty(globalThis, name, {value, writable: true, configurable: true});
}))js";

}  // namespace

// Entries name their realm by this address, so they must be gone before another state can be
// created at the same place.
web_realm_state::~web_realm_state() { sink().forget_realm(this); }

// Evaluating the script only yields its outer function; calling that with the natives defines the
// two globals. A failure at any step is reported here and does not reach the caller. The length
// passed leaves out the literal's closing zero.
void define_mutation_observer(JSContext* ctx) {
  xcontext c(ctx);
  try {
    const hvalue setup =
        c.eval(value_undefined, tool::chars(observer_script, int32_t(sizeof observer_script - 1)), "mutation-observer.js");
    const hvalue natives = hvalue::adopt(checked(create_plain_object(ctx)));
    define_function_list(ctx, natives.get(), native_members, int(std::size(native_members)));
    script_value argv[1] = {natives.get()};
    (void)c.call(setup.get(), value_undefined, 1, argv);
  } catch (const exec_exception&) {
    (void)c.report_exception();
  }
}

}  // namespace vjs
