// Leg lists, leg descriptors and small helpers shared by the tensor templates.
//
// Contract:
//  - `IndexVector<L,IndexC>` is a fixed-length list of leg names (`Index`) or of leg
//    descriptors (`PIndex`), a ctarray with no fields of its own. Lists are built left to right
//    with commas: `(IndexVector<1,Index>(si1), si2, so1)` names three legs, and
//    `(PIndex<NullGroup>(left, d), PIndex<NullGroup>(right, d))` describes two legs.
//  - `PIndex<G>` describes one leg: its name, the charges it carries (in the order the tensor
//    enumerates them) and one dimension per charge.
//  - `RankContainer<Index>` owns one list of 1 to 4 leg names whose length is chosen at run
//    time; the block-matrix view records its row and column legs in two of them.
//  - `AllCharges` is the charge selector that admits every charge.
//  - `enumerate<R>(shape)` lists every index tuple of a block shape in row-major order (entry 0
//    slowest, entry R-1 fastest); `enumerator_<R,N>` is one level of that loop nest and runs
//    entries N..R-1 while the caller keeps entries 0..N-1.
#ifndef TENSOR_TENSOR_HEAD_HPP
#define TENSOR_TENSOR_HEAD_HPP

#include <iterator>
#include <memory>
#include <vector>

#include "index_enum.hpp"
#include "tensor/ctarray.hpp"
#include "tensor/symmetry.hpp"

// ---------------------------------------------------------------------------------------------
// Leg lists

template <int L, class IndexC>
class IndexVector : public ctarray<IndexC, L> {
public:
    IndexVector() = default;
    IndexVector(IndexC const& only)
    {  // a one-element list
        static_assert(L == 1, "a list made from one element has length 1");
        (*this)[0] = only;
    }
};

template <int N>
IndexVector<N + 1, Index> operator,(IndexVector<N, Index> a, Index b)
{
    IndexVector<N + 1, Index> result;
    for (int k = 0; k < N; ++k) result[k] = a[k];
    result[N] = b;
    return result;
}

// ---------------------------------------------------------------------------------------------
// Leg descriptors

template <class SymmGroup>
class PIndex {
public:
    typedef typename SymmGroup::charge_v charge_v;

    PIndex() : idx(iso1_up) {}

    // A leg with the group's default charges, each of dimension _dim.
    PIndex(Index const& _idx, int _dim) : idx(_idx), charges(SymmGroup::default_charges()), dims(charges.size(), _dim)
    {
    }

    // A leg with the charges _ch, each of dimension _dim.
    PIndex(Index const& _idx, int _dim, charge_v const& _ch) : idx(_idx), charges(_ch), dims(_ch.size(), _dim) {}

    // A leg with its dimension list given directly, entry k belonging to charge k.
    PIndex(Index const& _idx, std::vector<int> const& _dims, charge_v const& _ch) : idx(_idx), charges(_ch), dims(_dims)
    {
    }

    Index idx;
    charge_v charges;
    std::vector<int> dims;
};

template <class SymmGroup>
IndexVector<2, PIndex<SymmGroup>> operator,(PIndex<SymmGroup> a, PIndex<SymmGroup> b)
{
    IndexVector<2, PIndex<SymmGroup>> result;
    result[0] = std::move(a);
    result[1] = std::move(b);
    return result;
}

template <int N, class SymmGroup>
IndexVector<N + 1, PIndex<SymmGroup>> operator,(IndexVector<N, PIndex<SymmGroup>> a, PIndex<SymmGroup> b)
{
    IndexVector<N + 1, PIndex<SymmGroup>> result;
    for (int k = 0; k < N; ++k) result[k] = std::move(a[k]);
    result[N] = std::move(b);
    return result;
}

// ---------------------------------------------------------------------------------------------
// Holder of one leg-name list whose length is chosen at run time

template <class T>
class RankContainer {
    class BaseContainer {
    public:
        virtual T& operator[](int i) = 0;
        virtual T const& operator[](int i) const = 0;
        virtual BaseContainer* copy() const = 0;  // a new heap list, owned by the caller
        virtual int getR() const = 0;
        virtual bool operator==(BaseContainer const& o) const = 0;
        virtual ~BaseContainer() = default;
    };

    template <int R>
    class container : public BaseContainer {
    public:
        explicit container(ctarray<T, R> const& v) : c(v) {}
        T& operator[](int i) override { return c[i]; }
        T const& operator[](int i) const override { return c[i]; }
        BaseContainer* copy() const override { return new container<R>(c); }
        int getR() const override { return R; }
        bool operator==(BaseContainer const& o) const override
        {
            if (o.getR() != R) return false;
            for (int i = 0; i < R; ++i)
                if (!(c[i] == o[i])) return false;
            return true;
        }
        ctarray<T, R> c;
    };

public:
    RankContainer() = default;

    template <int K>
    RankContainer(ctarray<T, K> const& v) : value(new container<K>(v))
    {
        static_assert(K >= 1 && K <= 4, "a holder keeps lists of 1 to 4 names");
    }

    // A copy holds a list of its own.
    RankContainer(RankContainer const& o) : value(o.value ? o.value->copy() : nullptr) {}
    RankContainer& operator=(RankContainer const& o)
    {
        value.reset(o.value ? o.value->copy() : nullptr);
        return *this;
    }

    template <int K>
    RankContainer& operator=(ctarray<T, K> const& v)
    {
        static_assert(K >= 1 && K <= 4, "a holder keeps lists of 1 to 4 names");
        value.reset();  // the held list goes first
        value.reset(new container<K>(v));
        return *this;
    }

    // Two empty holders are equal; an empty holder equals no list.
    bool operator==(RankContainer const& o) const
    {
        if (!value || !o.value) return !value && !o.value;
        return *value == *o.value;
    }

    // Access for the block-matrix view; `empty()` and `getR()` tell what is held.
    bool empty() const { return !value; }
    int getR() const { return value ? value->getR() : 0; }
    T& operator[](int i) { return (*value)[i]; }
    T const& operator[](int i) const { return (*value)[i]; }

private:
    std::unique_ptr<BaseContainer> value;
};

// ---------------------------------------------------------------------------------------------
// Charge selector

struct AllCharges {
    template <class charge>
    bool operator()(charge const&) const
    {
        return true;
    }
};

// ---------------------------------------------------------------------------------------------
// Enumeration of the index tuples of a block shape

template <int R, int N>
struct enumerator_ {
    // Runs entries N..R-1 of cur over 0..M[k]-1 (entry R-1 fastest) and writes a copy of cur
    // through ins for every tuple. Entries 0..N-1 stay as the caller set them.
    template <class OutputIterator>
    void operator()(OutputIterator ins, ctarray<int, R>& cur, ctarray<int, R> const& M) const
    {
        run(ins, cur, M);
    }

    // The same, returning the advanced iterator so that every level writes where the last
    // one stopped, for any kind of output iterator.
    template <class OutputIterator>
    static OutputIterator run(OutputIterator ins, ctarray<int, R>& cur, ctarray<int, R> const& M)
    {
        for (cur[N] = 0; cur[N] < M[N]; ++cur[N]) ins = enumerator_<R, N + 1>::run(ins, cur, M);
        return ins;
    }
};

template <int R>
struct enumerator_<R, R> {
    template <class OutputIterator>
    void operator()(OutputIterator ins, ctarray<int, R>& cur, ctarray<int, R> const& M) const
    {
        run(ins, cur, M);
    }

    template <class OutputIterator>
    static OutputIterator run(OutputIterator ins, ctarray<int, R>& cur, ctarray<int, R> const&)
    {
        *ins = cur;
        ++ins;
        return ins;
    }
};

template <int R>
std::vector<ctarray<int, R>> enumerate(ctarray<int, R> const& M)
{
    std::vector<ctarray<int, R>> result;
    double count = 1;  // in floating point: only a capacity hint, it must not wrap
    for (int k = 0; k < R; ++k) count *= (M[k] > 0 ? M[k] : 0);
    if (count < 1e8) result.reserve(static_cast<std::size_t>(count));
    ctarray<int, R> cur;
    enumerator_<R, 0>::run(std::back_inserter(result), cur, M);
    return result;
}

// Later parts of the library add here: the sort predicate of the charge grouping, the
// block/matrix transfer kernels, and the HDF5 sequence and map helpers.

#endif  // TENSOR_TENSOR_HEAD_HPP
