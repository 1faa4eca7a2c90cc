#pragma once

// Large memory pages for big arrays. Memory that a process touches for the
// first time costs a page fault per page; on 2 MB pages a large array needs a
// few hundred times fewer of them, and code that reads it at scattered places
// misses the address translation less. The graph building and the sparse
// matrices both ask for them here.
#include <cstddef>
#include <vector>

// Asks the system to back the whole 2 MB-aligned 2 MB pages within
// [p, p + bytes) with large pages when they are first touched. Only whole
// pages are asked for: a large page always covers an aligned 2 MB extent of
// one mapping that carries the request, so the partial extents at the two
// ends could never get one, and asking for them would only split the mapping
// there. A range that holds no whole 2 MB page is left alone. Does nothing
// where the system offers no such request; the memory works the same either
// way.
//   p      start of the range (may be null: nothing happens)
//   bytes  length of the range
void advise_large_pages(void* p, std::size_t bytes);

// Makes room for n elements in v on large pages: when v holds less than n,
// its storage (and with it its contents) is dropped, and new storage for n
// is taken and asked for on large pages before anything is written to it.
//   v  in/out: the vector
//   n  number of elements to make room for
template <class T>
void reserve_on_large_pages(std::vector<T>& v, std::size_t n) {
    if (v.capacity() < n) {
        std::vector<T>().swap(v);
        v.reserve(n);
        advise_large_pages(v.data(), n * sizeof(T));
    }
}

// v.assign(n, value), on storage from reserve_on_large_pages.
//   v      in/out: the vector
//   n      new size
//   value  value of every element
template <class T>
void assign_on_large_pages(std::vector<T>& v, std::size_t n, const T& value) {
    reserve_on_large_pages(v, n);
    v.assign(n, value);
}
