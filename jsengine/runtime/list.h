#pragma once

#include <cstddef>

// Intrusive doubly linked list used by the runtime's record lists: a record
// embeds a `list_head` and is found again with `list_entry`.
namespace vjs {

struct list_head {
  list_head* prev;
  list_head* next;
};

// Makes the head an empty list (linked to itself).
inline void init_list_head(list_head* head) {
  head->prev = head;
  head->next = head;
}

inline bool list_empty(const list_head* head) { return head->next == head; }

inline void list_insert_between(list_head* el, list_head* prev, list_head* next) {
  prev->next = el;
  el->prev = prev;
  el->next = next;
  next->prev = el;
}

// Adds at the front of the list.
inline void list_add(list_head* el, list_head* head) { list_insert_between(el, head, head->next); }

// Adds at the end of the list.
inline void list_add_tail(list_head* el, list_head* head) { list_insert_between(el, head->prev, head); }

inline void list_del(list_head* el) {
  el->prev->next = el->next;
  el->next->prev = el->prev;
  el->prev = nullptr;
  el->next = nullptr;
}

template <typename T>
inline T* list_entry_of(list_head* el, size_t offset) {
  return reinterpret_cast<T*>(reinterpret_cast<char*>(el) - offset);
}

#define VJS_LIST_ENTRY(el, type, member) ::vjs::list_entry_of<type>((el), offsetof(type, member))

inline int min_int(int a, int b) { return a < b ? a : b; }

}  // namespace vjs
