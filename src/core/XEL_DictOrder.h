// The order of the dictionaries in use, as the dictionary pages change it:
// both the pronunciation and the colourising dictionaries keep an order
// index per dictionary (-1: not in use) and a selected flag that remembers
// the row's selection while the lists are rebuilt. The operations take the
// dictionaries in list order and two accessors, so that one rule serves
// both kinds.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

// Order index and selection of one dictionary.
template <class Dict>
struct XELDictAccess {
  std::int32_t& (*order)(Dict&);
  bool (*selected)(const Dict&);
};

template <class Dict>
std::int32_t XELDictHighestOrder(const std::vector<Dict*>& dicts, XELDictAccess<Dict> a) {
  std::int32_t highest = -1;
  for (Dict* d : dicts) highest = std::max(highest, a.order(*d));
  return highest;
}

// The dictionary at an order index, or null.
template <class Dict>
Dict* XELDictAtOrder(const std::vector<Dict*>& dicts, XELDictAccess<Dict> a, std::int32_t order) {
  for (Dict* d : dicts)
    if (a.order(*d) == order) return d;
  return nullptr;
}

// Every selected dictionary not in use joins the end of the active ones,
// in list order.
template <class Dict>
void XELDictPutInUse(const std::vector<Dict*>& dicts, XELDictAccess<Dict> a) {
  std::int32_t next = XELDictHighestOrder(dicts, a) + 1;
  for (Dict* d : dicts)
    if (a.order(*d) == -1 && a.selected(*d)) a.order(*d) = next++;
}

template <class Dict>
void XELDictTakeOutOfUse(const std::vector<Dict*>& dicts, XELDictAccess<Dict> a) {
  for (Dict* d : dicts)
    if (a.order(*d) >= 0 && a.selected(*d)) a.order(*d) = -1;
}

// A selected block of active dictionaries moves up (down) by one as a
// whole; a block already at the top (bottom) stays.
template <class Dict>
void XELDictMoveUp(const std::vector<Dict*>& dicts, XELDictAccess<Dict> a) {
  const std::int32_t highest = XELDictHighestOrder(dicts, a);
  for (std::int32_t i = 1; i <= highest; ++i) {
    Dict* d = XELDictAtOrder(dicts, a, i);
    Dict* above = XELDictAtOrder(dicts, a, i - 1);
    if (d != nullptr && above != nullptr && a.selected(*d) && !a.selected(*above))
      std::swap(a.order(*d), a.order(*above));
  }
}

template <class Dict>
void XELDictMoveDown(const std::vector<Dict*>& dicts, XELDictAccess<Dict> a) {
  const std::int32_t highest = XELDictHighestOrder(dicts, a);
  for (std::int32_t i = highest - 1; i >= 0; --i) {
    Dict* d = XELDictAtOrder(dicts, a, i);
    Dict* below = XELDictAtOrder(dicts, a, i + 1);
    if (d != nullptr && below != nullptr && a.selected(*d) && !a.selected(*below))
      std::swap(a.order(*d), a.order(*below));
  }
}

// The dictionaries of the "Active" list, by rising order index (gaps
// skipped), and those of "Available", in list order.
template <class Dict>
std::vector<Dict*> XELDictActiveRows(const std::vector<Dict*>& dicts, XELDictAccess<Dict> a) {
  std::vector<Dict*> rows;
  const std::int32_t highest = XELDictHighestOrder(dicts, a);
  for (std::int32_t i = 0; i <= highest; ++i)
    for (Dict* d : dicts)
      if (a.order(*d) == i) rows.push_back(d);
  return rows;
}

template <class Dict>
std::vector<Dict*> XELDictAvailableRows(const std::vector<Dict*>& dicts, XELDictAccess<Dict> a) {
  std::vector<Dict*> rows;
  for (Dict* d : dicts)
    if (a.order(*d) == -1) rows.push_back(d);
  return rows;
}
