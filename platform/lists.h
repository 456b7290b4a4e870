// Ordered lists of fixed-size records held by value, with 1-based positions, in insertion order.
// A list that was never created (or was disposed) reads as empty. Readers get copies; a change is
// written back with ListReplaceItem.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

template <typename T>
using ListType = std::unique_ptr<std::vector<T>>;

constexpr int FRONT_OF_LIST = -1;
constexpr int END_OF_LIST = 0;

// A comparison of two records: negative, 0 or positive, like strcmp.
template <typename T>
using CompareFunction = int (*)(const T& a, const T& b);

template <typename T>
ListType<T> ListCreate()
{
    return std::make_unique<std::vector<T>>();
}

template <typename T>
int ListNumItems(const ListType<T>& list)
{
    return list ? static_cast<int>(list->size()) : 0;
}

// Inserts a copy at a 1-based position (END_OF_LIST appends). 1 on success, 0 on a bad position
// or a missing list.
template <typename T>
int ListInsertItem(const ListType<T>& list, const T& item, int position)
{
    if (!list)
        return 0;
    int count = ListNumItems(list);
    if (position == END_OF_LIST)
        position = count + 1;
    else if (position == FRONT_OF_LIST)
        position = 1;
    if (position < 1 || position > count + 1)
        return 0;
    list->insert(list->begin() + (position - 1), item);
    return 1;
}

// Copies the record at a 1-based position (END_OF_LIST: the last). 1 on success, 0 otherwise.
template <typename T>
int ListGetItem(const ListType<T>& list, T& item, int position)
{
    int count = ListNumItems(list);
    if (position == END_OF_LIST)
        position = count;
    if (position < 1 || position > count)
        return 0;
    item = (*list)[position - 1];
    return 1;
}

template <typename T>
int ListReplaceItem(const ListType<T>& list, const T& item, int position)
{
    int count = ListNumItems(list);
    if (position == END_OF_LIST)
        position = count;
    if (position < 1 || position > count)
        return 0;
    (*list)[position - 1] = item;
    return 1;
}

// The position of the first record from startPosition on that compares equal to item, else 0.
template <typename T>
int ListFindItem(const ListType<T>& list, const T& item, int startPosition, CompareFunction<T> compare)
{
    int count = ListNumItems(list);
    for (int position = std::max(startPosition, 1); position <= count; ++position)
        if (compare((*list)[position - 1], item) == 0)
            return position;
    return 0;
}

// Sorts ascending by compare; records that compare equal keep their order.
template <typename T>
void ListQuickSort(const ListType<T>& list, CompareFunction<T> compare)
{
    if (list)
        std::stable_sort(list->begin(), list->end(), [compare](const T& a, const T& b) { return compare(a, b) < 0; });
}

template <typename T>
void ListClear(const ListType<T>& list)
{
    if (list)
        list->clear();
}

template <typename T>
void ListDispose(ListType<T>& list)
{
    list.reset();
}
