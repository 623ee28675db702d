// The product of one dense block by another over summed legs, planned for the fewest and
// cheapest copies.
//
// A pairwise contraction of single-block tensors is one matrix product
// C(X, Y) = sum over C of A(X, C) B(C, Y): X are the free legs of the first operand, C the
// summed pairs, Y the free legs of the second; the result's block holds X then Y in a fixed
// order. Only the order of the legs inside the row, inner and column multi-indices is free, and
// the inner order changes the result only by rounding.
//
// Contract of `plan(problem, settings)` (a pure function of the shapes and leg orders, so the
// plan, and with it the result, never depends on the number of threads):
//  - Legs of dimension 1 take no part; `Problem` lists only the others.
//  - Each of A, B and C is used in place when its legs form one run of each of its two groups
//    in storage (in either order for A and B, X before Y for C, as the result's layout is);
//    the orders inside the runs then fix the orders of the matrix indices. Among the choices
//    whose fixed orders agree, the plan copies the fewest elements: when the large operand is
//    usable in place only the small one is rearranged to its order, and a large result is
//    written in place.
//  - A copy keeps the source's fastest leg fastest where the orders allow it, so that the copy
//    moves contiguous runs.
//  - An operand that must be copied and holds at least `settings.chunk_min` elements is cut
//    into chunks instead when a cut exists and is estimated cheaper than the whole copy: some
//    of its legs are fixed ("outer"), the rest (at most `settings.chunk_target` elements, read
//    in runs of at least `settings.min_run` elements) is gathered into a small buffer that
//    stays in cache and multiplied at once. Outer free legs pick disjoint blocks of the result
//    (leading legs of the result's order when the result is large); outer summed legs make
//    passes that add into the same block, in at most 16 runs of consecutive passes whose
//    partial results are summed in order at the end (a small result only). So the large
//    operand is read once from memory and never written out as a whole. A band of columns of
//    the result (the second operand cut) that fits `settings.compact_band_max` elements is
//    accumulated compactly and written into place once.
//  - A small result whose leg order the chunks cannot use is computed in scratch storage and
//    copied into its block afterwards.
//
// Contract of `execute(problem, plan, a, b, c)`: writes every element of C (row-major over the
// result's legs) from A and B (row-major over their legs in storage order); reads A and B only.
// Scratch storage comes from the large-array cache and goes back to it. A plan without chunks
// makes one product through `mygemm` (which splits it over the threads without changing any
// element); chunks are multiplied by sequential dgemm_ calls, and the independent runs of
// chunks are shared over the threads there are (share_work, thread_team.hpp). Every element is
// computed by the same calls in the same order whatever the thread count. Only `double` is cut into chunks (the passes add
// with dgemm_'s beta); other element types must be planned with `allow_chunks` false.
//
// Contract of `execute_with_product(problem, plan, product, product_is_a, other, c)`: the same
// as `execute`, with one operand (A when `product_is_a`) never stored in its own layout: it is
// the result of another product `product` (its own problem, plan and operands, as `execute`
// would make it), whose legs are that operand's legs in the same storage order. Allowed where
// `fusable` says so: the plan copies that operand whole or cuts it into chunks, and the inner
// product reads or copies its operands whole and sums at most `max_fused_sum` terms, so that
// dgemm_ adds each of its elements in one block of terms, the same way whatever block of the
// result a call is asked for. Each chunk, or each block of the whole copy, is then made from
// the rows and columns of the inner product that it needs, by one sequential dgemm_ call, and
// laid out as the gather from the stored result would lay it out: the same elements with the
// same bits, without writing the inner result to memory and reading it back.
#ifndef TENSOR_BLOCK_CONTRACTION_HPP
#define TENSOR_BLOCK_CONTRACTION_HPP

#include <algorithm>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include "tensor/blas_lapack.hpp"
#include "tensor/fortran_blas_lapack.hpp"
#include "tensor/large_array_cache.hpp"
#include "tensor/permuted_copy.hpp"
#include "tensor/thread_team.hpp"

namespace block_contraction {

constexpr int max_rank = 8;   // legs of one tensor
constexpr int max_legs = 16;  // legs of one product

enum Group : unsigned char { X = 0, Summed = 1, Y = 2 };

// A short list of leg numbers.
struct LegList {
    int n = 0;
    int leg[max_rank] = {};

    void push(int l) { leg[n++] = l; }
    bool contains(int l) const { return std::find(leg, leg + n, l) != leg + n; }
    friend bool operator==(LegList const& a, LegList const& b)
    {
        return a.n == b.n && std::equal(a.leg, a.leg + a.n, b.leg);
    }
    friend bool operator!=(LegList const& a, LegList const& b) { return !(a == b); }
};

// The legs of one product (dimension above 1 only), numbered 0 .. legs-1.
struct Problem {
    int legs = 0;
    long long dim[max_legs] = {};
    Group group[max_legs] = {};
    LegList a_storage, b_storage;  // the operands' legs in storage order, slowest first
    LegList x_result, y_result;    // the result's legs: x_result then y_result in storage

    int add_leg(long long d, Group g)
    {
        dim[legs] = d;
        group[legs] = g;
        return legs++;
    }
    long long size(LegList const& l) const
    {
        long long s = 1;
        for (int k = 0; k < l.n; ++k) s *= dim[l.leg[k]];
        return s;
    }
    long long size_a() const { return size(a_storage); }
    long long size_b() const { return size(b_storage); }
    long long size_c() const { return size(x_result) * size(y_result); }
};

// The sum of the partial results of a chunked product is shared in this many slices.
constexpr int partial_sum_slices = 16;

struct Settings {
    long long chunk_min = 1 << 18;        // operands below this many elements are copied whole
    long long chunk_target = 192 * 1024;  // largest chunk, in elements (1.5 MB of doubles)
    long long min_run = 16;               // shortest contiguous run a chunk is read in
    bool allow_chunks = true;
    bool prefer_chunks = false;            // cut whenever a cut exists, even where a whole copy seems cheaper
    long long compact_band_max = 1 << 17;  // largest compact band of a B cut, in elements (1 MB)
    bool product_operands = true;          // contraction_through may make its product a piece at a time
    // ... where that product sums at most this many terms: with more, the small products that
    // make the pieces cost what writing the product and reading it back does (bond dimension 16).
    long long product_sum_max = 12;
};

enum Use { InPlace, Copied, Chunked };

struct Plan {
    LegList x_order, summed_order, y_order;  // the matrix indices, first leg slowest
    Use a = Copied, b = Copied;
    bool c_in_place = true;
    bool a_trans = false;  // A's matrix (in place, copy or chunk buffer) is stored as (C | X)
    bool b_trans = false;  // B's matrix is stored as (Y | C)
    // With a chunked operand: the first `outer_free` legs of its free order (x_order for A,
    // y_order for B) and the first `outer_summed` legs of summed_order are fixed per chunk.
    int outer_free = 0, outer_summed = 0;
    // The passes over the outer summed legs are split into `groups` runs of consecutive passes;
    // each run adds its products into its own partial result, and the partial results are summed
    // in order at the end (1: the passes add straight into the result).
    int groups = 1;
    // With B chunked, a band of the result is a block of columns: strided in memory, its rows a
    // whole result row apart, often a power of two, so that they fall into the same cache sets.
    // When the band is small enough (settings.compact_band_max), each run of passes adds into a
    // compact band of its own (the same products on the same values) and writes it into place
    // once.
    bool compact_band = false;
};

// The number of pass groups for `passes` passes over a result of size_c elements when the
// chunked operand holds size_chunked: at most 16, with their partial results together at most
// an eighth of the chunked operand. A function of the shapes only.
inline int pass_groups(long long passes, long long size_c, long long size_chunked)
{
    long long g = std::min(passes, 16LL);
    while (g > 1 && g * size_c * 8 > size_chunked) --g;
    return static_cast<int>(std::max(g, 1LL));
}

namespace detail {

// The legs of `storage` in group g, in storage order.
inline LegList of_group(Problem const& p, LegList const& storage, Group g)
{
    LegList l;
    for (int k = 0; k < storage.n; ++k)
        if (p.group[storage.leg[k]] == g) l.push(storage.leg[k]);
    return l;
}

// Whether the storage is one run of group `first` and one of `second` in either order; the
// runs' orders, and whether the `second` run comes first.
struct Split {
    bool ok = false;
    bool swapped = false;
    LegList first, second;
};

inline Split split(Problem const& p, LegList const& storage, Group first, Group second)
{
    Split s;
    s.first = of_group(p, storage, first);
    s.second = of_group(p, storage, second);
    int changes = 0;
    for (int k = 1; k < storage.n; ++k) changes += p.group[storage.leg[k]] != p.group[storage.leg[k - 1]];
    s.ok = changes <= 1;
    s.swapped = storage.n > 0 && s.first.n > 0 && s.second.n > 0 && p.group[storage.leg[0]] == second;
    return s;
}

inline LegList concat(LegList const& a, LegList const& b)
{
    LegList l = a;
    for (int k = 0; k < b.n; ++k) l.push(b.leg[k]);
    return l;
}

// The legs of `order` that are not in `outer`, in the order of `order`.
inline LegList without(LegList const& order, LegList const& outer)
{
    LegList l;
    for (int k = 0; k < order.n; ++k)
        if (!outer.contains(order.leg[k])) l.push(order.leg[k]);
    return l;
}

// Whether the legs of `outer` are exactly the first outer.n legs of `order` (as a set).
inline bool leads(LegList const& order, LegList const& outer)
{
    if (outer.n > order.n) return false;
    for (int k = 0; k < outer.n; ++k)
        if (!outer.contains(order.leg[k])) return false;
    return true;
}

// Orientation of a copy or chunk of A (resp. B) that keeps its fastest storage leg fastest.
inline bool copy_trans_a(Problem const& p, LegList const& storage, LegList const& x_order, LegList const& c_order)
{
    if (storage.n == 0) return false;
    int const fastest = storage.leg[storage.n - 1];
    if (p.group[fastest] == X) return x_order.n > 0 && x_order.leg[x_order.n - 1] == fastest && c_order.n > 0;
    return false;
}
inline bool copy_trans_b(Problem const& p, LegList const& storage, LegList const& c_order, LegList const& y_order)
{
    if (storage.n == 0) return false;
    int const fastest = storage.leg[storage.n - 1];
    if (p.group[fastest] == Summed) return c_order.n > 0 && c_order.leg[c_order.n - 1] == fastest && y_order.n > 0;
    return false;
}

// The copy-and-multiply plan with the fewest copied elements.
inline Plan base_plan(Problem const& p)
{
    Split const sa = split(p, p.a_storage, X, Summed);
    Split const sb = split(p, p.b_storage, Summed, Y);
    long long const size[3] = {p.size_a(), p.size_b(), p.size_c()};
    int best_mask = 0;
    long long best_cost = -1;
    for (int mask = 7; mask >= 0; --mask) {  // 1: A, 2: B, 4: C in place; more in place first on ties
        bool const ia = mask & 1, ib = mask & 2, ic = mask & 4;
        if ((ia && !sa.ok) || (ib && !sb.ok)) continue;
        if (ia && ic && sa.first != p.x_result) continue;
        if (ib && ic && sb.second != p.y_result) continue;
        if (ia && ib && sa.second != sb.first) continue;
        long long const cost = (ia ? 0 : size[0]) + (ib ? 0 : size[1]) + (ic ? 0 : size[2]);
        if (best_cost < 0 || cost < best_cost) {
            best_cost = cost;
            best_mask = mask;
        }
    }
    bool const ia = best_mask & 1, ib = best_mask & 2, ic = best_mask & 4;
    Plan plan;
    plan.a = ia ? InPlace : Copied;
    plan.b = ib ? InPlace : Copied;
    plan.c_in_place = ic;
    plan.x_order = ia ? sa.first : ic ? p.x_result : sa.first;
    plan.y_order = ib ? sb.second : ic ? p.y_result : sb.second;
    if (ia)
        plan.summed_order = sa.second;
    else if (ib)
        plan.summed_order = sb.first;
    else
        plan.summed_order = size[0] >= size[1] ? sa.second : sb.first;
    plan.a_trans = ia ? sa.swapped : copy_trans_a(p, p.a_storage, plan.x_order, plan.summed_order);
    plan.b_trans = ib ? sb.swapped : copy_trans_b(p, p.b_storage, plan.summed_order, plan.y_order);
    return plan;
}

// Elements that stay in one core's caches while the other cores work on their own (an
// estimate; it only weighs costs): 1 MB, within the 1.25 MB second-level cache of a current
// server core. A rank-6 intermediate at bond dimension 8 (2 MB) does not stay, and copying it
// whole costs more than cutting it into chunks.
constexpr long long cache_elements = 1 << 17;

// Estimated cost of copying n elements whole and multiplying from the copy: read and written
// once, read again by the product (from cache when small).
inline double whole_copy_cost(long long n)
{
    return n <= cache_elements ? 1.0 * double(n) : 4.0 * double(n);
}

// One way of cutting an operand into chunks, with what decides between ways.
struct Cut {
    Plan plan;
    long long items = 0;  // independent runs of products: bands x pass groups
    bool square = false;  // neither side of a chunk's product is degenerate
    double cost = 0;      // estimated elements moved on one thread

    // Enough independent products to keep a machine's cores busy, products that are not
    // degenerate, then the estimated cost.
    bool better_than(Cut const& o) const
    {
        long long const w = std::min(items, 16LL), ow = std::min(o.items, 16LL);
        if (w != ow) return w > ow;
        if (square != o.square) return square;
        return cost < o.cost;
    }
};

// For one cut: copy_trans_a or copy_trans_b of operand A (is_a) or B, given its free and summed
// orders.
inline bool copy_trans(Problem const& p, bool is_a, LegList const& storage, LegList const& free_order,
                       LegList const& summed_order)
{
    return is_a ? copy_trans_a(p, storage, free_order, summed_order)
                : copy_trans_b(p, storage, summed_order, free_order);
}

// The product as the cut of one operand into chunks sees it: the chunked operand (A when
// chunk_a, else B), the other operand and the result.
struct CutSides {
    bool const chunk_a;
    LegList const& storage;                     // the chunked operand's legs in storage order
    Group const free_group, other_group;        // its free group, the other operand's
    LegList const &free_result, &other_result;  // the result's legs of these two groups
    long long const size_chunked, size_c;
    bool const scratch_allowed;  // the result is small enough to be computed in scratch storage
    LegList const& other_storage;
    Split const other;                         // the other operand's storage as runs of its two groups
    LegList const &other_summed, &other_free;  // its summed legs and its free legs, in storage order
    long long const other_size;
    LegList const free_storage, summed_storage;  // the chunked operand's legs by group, in storage order
    int const fastest;                           // its fastest leg (-1: no legs)

    CutSides(Problem const& p, bool a_is_chunked)
        : chunk_a(a_is_chunked),
          storage(a_is_chunked ? p.a_storage : p.b_storage),
          free_group(a_is_chunked ? X : Y),
          other_group(a_is_chunked ? Y : X),
          free_result(a_is_chunked ? p.x_result : p.y_result),
          other_result(a_is_chunked ? p.y_result : p.x_result),
          size_chunked(a_is_chunked ? p.size_a() : p.size_b()),
          size_c(p.size_c()),
          scratch_allowed(size_c * 8 <= size_chunked),
          other_storage(a_is_chunked ? p.b_storage : p.a_storage),
          other(a_is_chunked ? split(p, other_storage, Summed, Y) : split(p, other_storage, X, Summed)),
          other_summed(a_is_chunked ? other.first : other.second),
          other_free(a_is_chunked ? other.second : other.first),
          other_size(a_is_chunked ? p.size_b() : p.size_a()),
          free_storage(of_group(p, storage, free_group)),
          summed_storage(of_group(p, storage, Summed)),
          fastest(storage.n > 0 ? storage.leg[storage.n - 1] : -1)
    {
    }
};

// The chunks of one choice of outer legs (bit q of the mask fixes the q-th leg of the chunked
// operand's storage).
struct ChunkShape {
    LegList outer_free, outer_summed;
    long long run = 1;  // elements a chunk is read in at a time: the legs after the last outer one
    long long passes = 1, bands = 1;
    int groups = 1;
};

// The chunks that `mask` makes, into `shape`; false (and `shape` left as it was) when a chunk
// would be larger than the target, read in shorter runs than allowed, or would make the result
// be re-read too often.
inline bool chunk_shape(Problem const& p, Settings const& s, CutSides const& side, int mask, ChunkShape& shape)
{
    int const r = side.storage.n;
    LegList outer_free, outer_summed;
    long long outer = 1;
    int last_outer = -1;
    for (int q = 0; q < r; ++q)
        if (mask & (1 << q)) {
            int const leg = side.storage.leg[q];
            (p.group[leg] == side.free_group ? outer_free : outer_summed).push(leg);
            outer *= p.dim[leg];
            last_outer = q;
        }
    long long const chunk = side.size_chunked / outer;
    if (chunk > s.chunk_target) return false;
    long long run = 1;
    for (int q = last_outer + 1; q < r; ++q) run *= p.dim[side.storage.leg[q]];
    if (run < s.min_run) return false;
    long long const passes = p.size(outer_summed);
    // A small result is re-read by every pass: refuse passes that read it more often than the
    // operand is large.
    if (passes > 1 && side.size_c * passes > 4 * side.size_chunked) return false;
    int const groups = pass_groups(passes, side.size_c, side.size_chunked);
    shape = ChunkShape{outer_free, outer_summed, run, passes, p.size(outer_free), groups};
    return true;
}

// The free order: the result's when the outer free legs lead it (the result can then be
// written in place), else the outer legs first, into scratch storage; false when the result
// may not go to scratch storage.
inline bool free_orders(Problem const& p, CutSides const& side, ChunkShape const& shape, LegList& free_order,
                        LegList& other_order)
{
    if (leads(side.free_result, shape.outer_free)) {
        free_order = side.free_result;
        other_order = side.other_result;
    } else if (side.scratch_allowed) {
        free_order = concat(shape.outer_free, without(side.free_storage, shape.outer_free));
        other_order = of_group(p, side.other_storage, side.other_group);
    } else {
        return false;
    }
    return true;
}

// The summed order leads with the outer summed legs: either this operand's storage order or,
// when it allows, the other operand's, which may then be used in place. Returns how many of
// the two there are.
inline int summed_orders(CutSides const& side, ChunkShape const& shape, LegList (&orders)[2])
{
    int candidates = 0;
    orders[candidates++] = concat(shape.outer_summed, without(side.summed_storage, shape.outer_summed));
    if (side.other.ok && leads(side.other_summed, shape.outer_summed) && side.other_summed != orders[0])
        orders[candidates++] = side.other_summed;
    return candidates;
}

// Cost, in elements moved through memory (a move within cache counts a quarter): the gather
// (read once from memory, written to and packed from cache; slower when the fastest leg does
// not stay fastest, and when the source is read in short runs: each run from memory starts
// with a wait of about `run_start` elements before prefetching catches up), the other
// operand's slice packed anew by every product, the partial results written and summed, whole
// copies, and a fixed price per call. k: the summed elements of a chunk, n: the other
// operand's free elements; `runs`: the chunk keeps the fastest leg fastest.
inline double cut_cost(CutSides const& side, ChunkShape const& shape, long long k, long long n, bool runs,
                       bool other_stays, bool c_in_place)
{
    long long const size_chunked = side.size_chunked, size_c = side.size_c, other_size = side.other_size;
    long long const bands = shape.bands, passes = shape.passes;
    double const in_cache = 0.25;
    double const slice_weight = other_size <= cache_elements ? in_cache : 1.0;
    double const run_start = size_chunked > cache_elements ? 64.0 : 0.0;
    return double(size_chunked) * (runs ? 1.0 + 2 * in_cache : 1.5 + 2 * in_cache) +
           double(size_chunked) * run_start / double(shape.run) +
           slice_weight * double(bands * passes) * double(k) * double(n) +
           (2.0 * double(passes) + 2.0 * double(shape.groups)) * double(size_c) * in_cache +
           whole_copy_cost(other_stays ? 0 : other_size) + whole_copy_cost(c_in_place ? 0 : size_c) +
           2048.0 * in_cache * double(bands * passes);
}

// The cut with chunks of `shape` and summed order `summed_order`: its plan, with the other
// operand in place where its storage already has the plan's orders, and what decides between
// cuts. False when its result would need scratch storage that is not allowed.
inline bool make_cut(Problem const& p, CutSides const& side, ChunkShape const& shape, LegList const& free_order,
                     LegList const& other_order, LegList const& summed_order, Cut& cut)
{
    bool const chunk_a = side.chunk_a;
    Plan& plan = cut.plan;
    plan.summed_order = summed_order;
    bool const other_stays = side.other.ok && side.other_summed == plan.summed_order && side.other_free == other_order;
    (chunk_a ? plan.x_order : plan.y_order) = free_order;
    (chunk_a ? plan.y_order : plan.x_order) = other_order;
    (chunk_a ? plan.a : plan.b) = Chunked;
    (chunk_a ? plan.b : plan.a) = other_stays ? InPlace : Copied;
    (chunk_a ? plan.b_trans : plan.a_trans) =
        other_stays ? side.other.swapped : copy_trans(p, !chunk_a, side.other_storage, other_order, plan.summed_order);
    plan.c_in_place = plan.x_order == p.x_result && plan.y_order == p.y_result;
    if (!plan.c_in_place && !side.scratch_allowed) return false;
    plan.outer_free = shape.outer_free.n;
    plan.outer_summed = shape.outer_summed.n;
    // The chunk buffer keeps this operand's fastest leg fastest where it can.
    LegList const inner_free = without(free_order, shape.outer_free);
    LegList const inner_summed = without(plan.summed_order, shape.outer_summed);
    bool const trans = copy_trans(p, chunk_a, side.storage, inner_free, inner_summed);
    (chunk_a ? plan.a_trans : plan.b_trans) = trans;
    LegList const& last_group = chunk_a ? (trans ? inner_free : inner_summed) : (trans ? inner_summed : inner_free);

    long long const m = p.size(inner_free), k = p.size(inner_summed);
    long long const n = p.size(other_order);
    bool const runs = last_group.n > 0 && last_group.leg[last_group.n - 1] == side.fastest;
    plan.groups = shape.groups;
    cut.items = shape.bands * shape.groups;
    cut.square = std::min(m, k) >= std::min({16LL, p.size(side.free_storage), p.size(side.summed_storage)});
    cut.cost = cut_cost(side, shape, k, n, runs, other_stays, plan.c_in_place);
    return true;
}

// The best cut of operand A (chunk_a) or B into chunks; false when there is none.
inline bool best_cut(Problem const& p, Settings const& s, bool chunk_a, Cut& best)
{
    CutSides const side(p, chunk_a);
    bool found = false;
    ChunkShape shape;
    for (int mask = 1; mask < (1 << side.storage.n) - 1; ++mask) {
        if (!chunk_shape(p, s, side, mask, shape)) continue;
        LegList free_order, other_order;
        if (!free_orders(p, side, shape, free_order, other_order)) continue;
        LegList orders[2];
        int const candidates = summed_orders(side, shape, orders);
        for (int c = 0; c < candidates; ++c) {
            Cut cut;
            if (!make_cut(p, side, shape, free_order, other_order, orders[c], cut)) continue;
            if (!found || cut.better_than(best)) {
                best = cut;
                found = true;
            }
        }
    }
    return found;
}

}  // namespace detail

inline Plan plan(Problem const& p, Settings const& s = Settings())
{
    Plan const base = detail::base_plan(p);
    if (!s.allow_chunks) return base;
    long long const sa = base.a == Copied ? p.size_a() : 0, sb = base.b == Copied ? p.size_b() : 0;
    if (std::max(sa, sb) < std::max(s.chunk_min, 2LL)) return base;
    bool const chunk_a = sa >= sb;
    detail::Cut cut;
    if (!detail::best_cut(p, s, chunk_a, cut)) return base;
    // Cut only when it beats copying the operand whole, as the copy-and-multiply plan does.
    double const whole = detail::whole_copy_cost(chunk_a ? sa : sb) + detail::whole_copy_cost(chunk_a ? sb : sa) +
                         detail::whole_copy_cost(base.c_in_place ? 0 : p.size_c());
    if (!s.prefer_chunks && cut.cost >= whole) return base;
    Plan chunked = cut.plan;
    if (chunked.b == Chunked) {
        long long band_columns = 1;
        for (int k = chunked.outer_free; k < chunked.y_order.n; ++k) band_columns *= p.dim[chunked.y_order.leg[k]];
        chunked.compact_band =
            band_columns < p.size(chunked.y_order) && p.size(chunked.x_order) * band_columns <= s.compact_band_max;
    }
    return chunked;
}

namespace detail {

// Strides of the legs of a row-major array over `storage`, indexed by leg number.
inline void storage_strides(Problem const& p, LegList const& storage, std::ptrdiff_t* stride)
{
    std::ptrdiff_t s = 1;
    for (int k = storage.n - 1; k >= 0; --k) {
        stride[storage.leg[k]] = s;
        s *= static_cast<std::ptrdiff_t>(p.dim[storage.leg[k]]);
    }
}

// Copies from `src` (legs at strides `stride`, by leg number) into `dest`, row-major over
// `order`.
template <class T>
void gather(Problem const& p, T const* src, std::ptrdiff_t const* stride, LegList const& order, T* dest,
            copy_sharing sharing = copy_sharing::may_share)
{
    std::ptrdiff_t extents[max_rank], strides[max_rank];
    for (int k = 0; k < order.n; ++k) {
        extents[k] = static_cast<std::ptrdiff_t>(p.dim[order.leg[k]]);
        strides[k] = stride[order.leg[k]];
    }
    strided_copy(src, dest, order.n, extents, strides, sharing);
}

// Row-major C = op(A) op(B), C m x n, op(A) m x k; `trans` means the matrix is stored
// transposed (A as k x m, B as n x k). Through mygemm, which splits large products over the
// threads in a way that does not change any element.
template <class T>
void product(bool trans_a, bool trans_b, int m, int n, int k, T const* a, int lda, T const* b, int ldb, T* c, int ldc)
{
    // Row-major C is column-major C^T = op(B)^T op(A)^T: the routine sees B first.
    mygemm<T>(trans_b ? 'T' : 'N', trans_a ? 'T' : 'N', n, m, k, b, ldb, a, lda, c, ldc);
}

// The same as one sequential dgemm_ call, adding to C when `add`: for the chunks.
inline void chunk_product(bool trans_a, bool trans_b, int m, int n, int k, double const* a, int lda, double const* b,
                          int ldb, bool add, double* c, int ldc)
{
    char const op_a = trans_a ? 'T' : 'N', op_b = trans_b ? 'T' : 'N';
    double const one = 1.0, beta = add ? 1.0 : 0.0;
    dgemm_(&op_b, &op_a, &n, &m, &k, &one, b, &ldb, a, &lda, &beta, c, &ldc, fortran::one_char, fortran::one_char);
}

}  // namespace detail

// What one execution did, for the caller's statistics.
struct Work {
    long long copied = 0;  // elements copied whole (operands and result)
    long long chunks = 0;  // chunks gathered and multiplied
};

// An operand that is the product of two other blocks, for execute_with_product.
struct ProductOperand {
    Problem problem;
    Plan plan;
    double const* a = nullptr;
    double const* b = nullptr;
};

// The most terms of a sum that dgemm_ adds in one block (OpenBLAS's Haswell and Zen kernels).
constexpr long long max_fused_sum = 256;

// Whether `execute_with_product` may make the operand of `plan` on the side `product_is_a` a
// chunk at a time from `product`.
inline bool fusable(Problem const& p, Plan const& plan, ProductOperand const& product, bool product_is_a)
{
    Problem const& q = product.problem;
    LegList const& storage = product_is_a ? p.a_storage : p.b_storage;
    Use const use = product_is_a ? plan.a : plan.b;
    return use != InPlace && product.plan.a != Chunked && product.plan.b != Chunked &&
           q.x_result.n + q.y_result.n == storage.n && product.plan.summed_order.n > 0 &&
           q.size(product.plan.summed_order) <= max_fused_sum;
}

namespace detail {

// Blocks of an operand that is a product (ProductOperand): the elements with some of its legs
// fixed, laid out row-major over the others (`order`), each made from the rows and columns of
// the inner product's operands that it needs by one sequential dgemm_ call. The fixed legs
// and `order` together are every leg of the operand, which the outer problem numbers.
struct ProductBlocks {
    ProductOperand const& product;
    LegList order;
    int inner_leg[max_legs] = {};  // the inner product's leg of each leg of the operand
    std::ptrdiff_t stride_a[max_legs] = {}, stride_b[max_legs] = {};  // the inner operands', by inner leg
    LegList rows_order, columns_order;  // the parts of the inner operands a block needs: (X' | C), (C | Y')
    int rows = 0, columns = 0, sum = 0;
    std::ptrdiff_t stride_t[max_legs] = {};  // the block's product (X' | Y'), by outer leg
    bool direct = false;                     // the block's order is (X' | Y'): the product is the block
    std::size_t scratch = 0;                 // elements a block needs: the two parts (and their product)

    ProductBlocks(LegList const& storage, ProductOperand const& of, LegList const& block_order)
        : product(of), order(block_order)
    {
        Problem const& q = product.problem;
        LegList const result = concat(q.x_result, q.y_result);
        for (int k = 0; k < storage.n; ++k) inner_leg[storage.leg[k]] = result.leg[k];
        storage_strides(q, q.a_storage, stride_a);
        storage_strides(q, q.b_storage, stride_b);
        LegList part_x, part_y;  // the block's legs by side of the inner product, in block order
        for (int k = 0; k < order.n; ++k) {
            int const leg = inner_leg[order.leg[k]];
            (q.group[leg] == X ? part_x : part_y).push(leg);
        }
        LegList const& summed = product.plan.summed_order;
        rows_order = concat(part_x, summed);
        columns_order = concat(summed, part_y);
        rows = static_cast<int>(q.size(part_x));
        columns = static_cast<int>(q.size(part_y));
        sum = static_cast<int>(q.size(summed));
        for (int k = 0; k < order.n; ++k) {
            int const leg = inner_leg[order.leg[k]];
            bool const from_x = q.group[leg] == X;
            LegList const& part = from_x ? part_x : part_y;
            std::ptrdiff_t stride = from_x ? columns : 1;
            for (int j = part.n - 1; j >= 0 && part.leg[j] != leg; --j)
                stride *= static_cast<std::ptrdiff_t>(q.dim[part.leg[j]]);
            stride_t[order.leg[k]] = stride;
        }
        LegList inner_order;
        for (int k = 0; k < order.n; ++k) inner_order.push(inner_leg[order.leg[k]]);
        direct = inner_order == concat(part_x, part_y);
        scratch = static_cast<std::size_t>(rows) * sum + static_cast<std::size_t>(sum) * columns +
                  (direct ? 0 : static_cast<std::size_t>(rows) * columns);
    }

    // Adds the inner operands' offsets of the legs `legs` fixed at `index` (last leg fastest).
    void fix(Problem const& p, LegList const& legs, int index, std::ptrdiff_t& offset_a, std::ptrdiff_t& offset_b) const
    {
        Problem const& q = product.problem;
        for (int k = legs.n - 1; k >= 0; --k) {
            int const d = static_cast<int>(p.dim[legs.leg[k]]);
            int const leg = inner_leg[legs.leg[k]];
            std::ptrdiff_t const i = index % d;
            if (q.group[leg] == X)
                offset_a += i * stride_a[leg];
            else
                offset_b += i * stride_b[leg];
            index /= d;
        }
    }

    // The block with legs `fixed1` at index1 and `fixed2` at index2 into `dest`, through `work`
    // (`scratch` elements); on the calling thread.
    void make(Problem const& p, LegList const& fixed1, int index1, LegList const& fixed2, int index2, double* dest,
              double* work) const
    {
        std::ptrdiff_t offset_a = 0, offset_b = 0;
        fix(p, fixed1, index1, offset_a, offset_b);
        fix(p, fixed2, index2, offset_a, offset_b);
        Problem const& q = product.problem;
        double* const rows_part = work;
        double* const columns_part = rows_part + static_cast<std::size_t>(rows) * sum;
        double* const t = direct ? dest : columns_part + static_cast<std::size_t>(sum) * columns;
        gather(q, product.a + offset_a, stride_a, rows_order, rows_part, copy_sharing::calling_thread);
        gather(q, product.b + offset_b, stride_b, columns_order, columns_part, copy_sharing::calling_thread);
        chunk_product(false, false, rows, columns, sum, rows_part, sum, columns_part, columns, false, t, columns);
        if (!direct) gather(p, static_cast<double const*>(t), stride_t, order, dest, copy_sharing::calling_thread);
    }
};

// Elements of a block of a whole copy made from a product: with its scratch, it stays in a
// core's cache.
constexpr long long product_block_elements = 32 * 1024;

// A whole copy, row-major over `order`, of an operand that is a product (on the side of
// `storage`), made in blocks of at most product_block_elements shared over the threads.
inline double const* copy_whole_product(Problem const& p, LegList const& storage, ProductOperand const& product,
                                        LegList const& order, large_arrays::Buffer<double>& copy, Work& work)
{
    long long const n = p.size(order);
    copy = large_arrays::Buffer<double>(static_cast<std::size_t>(n));
    LegList lead, rest = order;  // the blocks fix the leading legs of the copy's order
    while (rest.n > 1 && p.size(rest) > product_block_elements) {
        lead.push(rest.leg[0]);
        rest = without(rest, lead);
    }
    ProductBlocks const blocks(storage, product, rest);
    int const count = static_cast<int>(p.size(lead));
    std::size_t const block = static_cast<std::size_t>(p.size(rest));
    int const slots = std::min(count, team_size());
    large_arrays::Buffer<double> scratch(blocks.scratch * static_cast<std::size_t>(slots));
    double* const target = copy.get();
    share_work(count, [&](int b) {
        SequentialBlas sequential;
        std::size_t const slot = static_cast<std::size_t>(count <= slots ? b : thread_in_team());
        blocks.make(p, lead, b, LegList(), 0, target + block * static_cast<std::size_t>(b),
                    scratch.get() + blocks.scratch * slot);
    });
    work.copied += n;
    return target;
}

// Copies a whole operand from `source` (legs at strides `stride`) into `copy`, row-major over
// `order`.
template <class T>
T const* copy_whole(Problem const& p, T const* source, std::ptrdiff_t const* stride, LegList const& order,
                    large_arrays::Buffer<T>& copy, Work& work)
{
    long long const n = p.size(order);
    copy = large_arrays::Buffer<T>(static_cast<std::size_t>(n));
    gather(p, source, stride, order, copy.get());
    work.copied += n;
    return static_cast<T const*>(copy.get());
}

// The two operands and the result as the matrices of the plan's product, M x K times K x N:
// each operand in place or copied whole, rearranged into (X | C) or (C | X), resp. (C | Y) or
// (Y | C); the result in place or in scratch storage.
template <class T>
struct Matrices {
    std::ptrdiff_t stride_a[max_legs] = {}, stride_b[max_legs] = {};  // the operands' strides, by leg number
    int M = 0, K = 0, N = 0;
    large_arrays::Buffer<T> copy_a, copy_b, scratch_c;
    T const* a = nullptr;
    T const* b = nullptr;
    T* c = nullptr;
    int lda = 0, ldb = 0;

    // With `product`, the operand on the side `product_is_a` is that product, which a copy makes
    // in blocks (copy_whole_product).
    Matrices(Problem const& p, Plan const& plan, T const* block_a, T const* block_b, T* block_c, Work& work,
             ProductOperand const* product = nullptr, bool product_is_a = false)
    {
        storage_strides(p, p.a_storage, stride_a);
        storage_strides(p, p.b_storage, stride_b);
        M = static_cast<int>(p.size(plan.x_order));
        K = static_cast<int>(p.size(plan.summed_order));
        N = static_cast<int>(p.size(plan.y_order));
        LegList const order_a =
            plan.a_trans ? concat(plan.summed_order, plan.x_order) : concat(plan.x_order, plan.summed_order);
        LegList const order_b =
            plan.b_trans ? concat(plan.y_order, plan.summed_order) : concat(plan.summed_order, plan.y_order);
        if constexpr (std::is_same<T, double>::value) {
            if (product && product_is_a && plan.a == Copied)
                a = copy_whole_product(p, p.a_storage, *product, order_a, copy_a, work);
            if (product && !product_is_a && plan.b == Copied)
                b = copy_whole_product(p, p.b_storage, *product, order_b, copy_b, work);
        }
        if (!a) a = plan.a != Copied ? block_a : copy_whole(p, block_a, stride_a, order_a, copy_a, work);
        if (!b) b = plan.b != Copied ? block_b : copy_whole(p, block_b, stride_b, order_b, copy_b, work);
        c = block_c;
        if (!plan.c_in_place) {
            scratch_c = large_arrays::Buffer<T>(static_cast<std::size_t>(M) * N);
            c = scratch_c.get();
        }
        lda = plan.a_trans ? M : K;
        ldb = plan.b_trans ? K : N;
    }
};

// The chunked operand as the plan cuts it: its outer legs (fixed per chunk: the bands of the
// result and the passes over summed legs), its inner legs (gathered into the chunk buffer),
// and the runs of consecutive passes. Each run adds its products into its own partial result
// (or, with one run, straight into the result), and the partial results are summed in order at
// the end. All runs are independent, and no sum depends on which thread did what.
template <class T>
struct Chunks {
    bool chunk_a = true;
    LegList outer_free, outer_summed, inner_free, inner_summed;
    int bands = 0, passes = 0;
    int fi = 0, ki = 0;  // a chunk's free and summed elements
    std::ptrdiff_t const* stride = nullptr;
    T const* source = nullptr;
    bool trans = false;                // the chunk buffer is stored as (C | X) for A, (Y | C) for B
    LegList order;                     // the legs of the chunk buffer, row-major
    int ld = 0;                        // its leading dimension as dgemm_ sees it
    std::size_t size = 0;              // elements of one chunk buffer
    int groups = 1;                    // runs of passes
    std::size_t c_size = 0;            // elements of the result
    large_arrays::Buffer<T> partials;  // one partial result per run, with more than one run

    Chunks(Problem const& p, Plan const& plan, Matrices<T> const& m, T const* a, T const* b)
    {
        chunk_a = plan.a == Chunked;
        LegList const& free_order = chunk_a ? plan.x_order : plan.y_order;
        for (int k = 0; k < free_order.n; ++k) (k < plan.outer_free ? outer_free : inner_free).push(free_order.leg[k]);
        for (int k = 0; k < plan.summed_order.n; ++k)
            (k < plan.outer_summed ? outer_summed : inner_summed).push(plan.summed_order.leg[k]);
        bands = static_cast<int>(p.size(outer_free));
        passes = static_cast<int>(p.size(outer_summed));
        fi = static_cast<int>(p.size(inner_free));
        ki = static_cast<int>(p.size(inner_summed));
        stride = chunk_a ? m.stride_a : m.stride_b;
        source = chunk_a ? a : b;
        trans = chunk_a ? plan.a_trans : plan.b_trans;
        order = chunk_a ? (trans ? concat(inner_summed, inner_free) : concat(inner_free, inner_summed))
                        : (trans ? concat(inner_free, inner_summed) : concat(inner_summed, inner_free));
        ld = chunk_a ? (trans ? fi : ki) : (trans ? ki : fi);
        size = static_cast<std::size_t>(fi) * static_cast<std::size_t>(ki);
        groups = plan.groups;
        c_size = static_cast<std::size_t>(m.M) * static_cast<std::size_t>(m.N);
        if (groups > 1) partials = large_arrays::Buffer<T>(c_size * static_cast<std::size_t>(groups));
    }

    // Source offset of an outer index (its multi-index over `legs`, last leg fastest).
    std::ptrdiff_t offset(Problem const& p, LegList const& legs, int index) const
    {
        std::ptrdiff_t off = 0;
        for (int k = legs.n - 1; k >= 0; --k) {
            int const d = static_cast<int>(p.dim[legs.leg[k]]);
            off += static_cast<std::ptrdiff_t>(index % d) * stride[legs.leg[k]];
            index /= d;
        }
        return off;
    }
};

// Run `item` = band f, pass group g: for each of its passes s, the chunk times the matching
// slice of the other operand, into band f of the result (or of partial result g); through
// `band` (M rows of fi elements) when it is given, the plan's compact band.
template <class T>
void run_chunks(Problem const& p, Plan const& plan, Matrices<T> const& m, Chunks<T> const& ch, int item, T* buffer,
                T* band, ProductBlocks const* product = nullptr, double* product_scratch = nullptr)
{
    int const f = item / ch.groups, g = item % ch.groups;
    int const first = static_cast<int>(static_cast<long long>(g) * ch.passes / ch.groups);
    int const last = static_cast<int>(static_cast<long long>(g + 1) * ch.passes / ch.groups);
    T* const target = ch.groups > 1 ? ch.partials.get() + static_cast<std::size_t>(g) * ch.c_size : m.c;
    std::size_t const fs = static_cast<std::size_t>(f) * static_cast<std::size_t>(ch.fi);
    int const N = m.N;
    // Where a B chunk's products write: the compact band or the band in place.
    T* const columns = band ? band : target + fs;
    int const ld_columns = band ? ch.fi : N;
    for (int s = first; s < last; ++s) {
        if constexpr (std::is_same<T, double>::value) {
            if (product) product->make(p, ch.outer_free, f, ch.outer_summed, s, buffer, product_scratch);
        }
        if (!product)
            gather(p, ch.source + ch.offset(p, ch.outer_free, f) + ch.offset(p, ch.outer_summed, s), ch.stride,
                   ch.order, buffer, copy_sharing::calling_thread);
        std::size_t const ks = static_cast<std::size_t>(s) * static_cast<std::size_t>(ch.ki);
        bool const add = s > first;
        if (ch.chunk_a) {
            // Rows f*fi .. of C from the chunk and rows s*ki .. of op(B).
            T const* bs = plan.b_trans ? m.b + ks : m.b + ks * static_cast<std::size_t>(N);
            chunk_product(ch.trans, plan.b_trans, ch.fi, N, ch.ki, buffer, ch.ld, bs, m.ldb, add,
                          target + fs * static_cast<std::size_t>(N), N);
        } else {
            // Columns f*fi .. of C from columns s*ki .. of op(A) and the chunk.
            T const* as = plan.a_trans ? m.a + ks * static_cast<std::size_t>(m.M) : m.a + ks;
            chunk_product(plan.a_trans, ch.trans, m.M, ch.fi, ch.ki, as, m.lda, buffer, ch.ld, add, columns,
                          ld_columns);
        }
    }
    if (band && last > first) {
        std::size_t const width = static_cast<std::size_t>(ch.fi);
        for (int r = 0; r < m.M; ++r)
            std::copy(band + static_cast<std::size_t>(r) * width, band + static_cast<std::size_t>(r + 1) * width,
                      target + static_cast<std::size_t>(r) * static_cast<std::size_t>(N) + fs);
    }
}

// The sum of the partial results over elements [begin, end), in group order.
template <class T>
void sum_partials(Matrices<T> const& m, Chunks<T> const& ch, std::size_t begin, std::size_t end)
{
    T const* const first = ch.partials.get();
    for (std::size_t e = begin; e < end; ++e) m.c[e] = first[e];
    for (int g = 1; g < ch.groups; ++g) {
        T const* const part = first + static_cast<std::size_t>(g) * ch.c_size;
        for (std::size_t e = begin; e < end; ++e) m.c[e] += part[e];
    }
}

// The product with one operand cut into chunks: every run of chunks, shared over the threads
// there are (share_work), then the sum of the partial results, shared in slices.
template <class T>
void multiply_chunks(Problem const& p, Plan const& plan, Matrices<T> const& m, T const* a, T const* b, Work& work,
                     ProductOperand const* product = nullptr)
{
    Chunks<T> const ch(p, plan, m, a, b);
    std::optional<ProductBlocks> made;
    if constexpr (std::is_same<T, double>::value) {
        if (product) made.emplace(ch.chunk_a ? p.a_storage : p.b_storage, *product, ch.order);
    }
    int const items = ch.bands * ch.groups;
    work.chunks = static_cast<long long>(ch.bands) * ch.passes;
    // One chunk buffer per thread of the team, slices of one array, so that it comes from the
    // large-array cache with its pages mapped even when one chunk is small. A run of chunks
    // shares no work of its own (its gathers stay on the calling thread, its products are single
    // dgemm_ calls), so no thread starts a second run while one of its own waits.
    // With no more runs than threads, each run has a buffer of its own.
    int const slots = std::min(items, team_size());
    large_arrays::Buffer<T> buffers(ch.size * static_cast<std::size_t>(slots));
    std::size_t const band_size =
        plan.compact_band ? static_cast<std::size_t>(m.M) * static_cast<std::size_t>(ch.fi) : 0;
    large_arrays::Buffer<T> bands;
    if (plan.compact_band) bands = large_arrays::Buffer<T>(band_size * static_cast<std::size_t>(slots));
    std::size_t const product_size = made ? made->scratch : 0;
    large_arrays::Buffer<double> product_scratch;
    if (made) product_scratch = large_arrays::Buffer<double>(product_size * static_cast<std::size_t>(slots));
    share_work(items, [&](int item) {
        SequentialBlas sequential;  // outside a team OpenBLAS would start its own for a chunk product
        std::size_t const slot = static_cast<std::size_t>(items <= slots ? item : thread_in_team());
        run_chunks(p, plan, m, ch, item, buffers.get() + ch.size * slot,
                   plan.compact_band ? bands.get() + band_size * slot : nullptr, made ? &*made : nullptr,
                   made ? product_scratch.get() + product_size * slot : nullptr);
    });
    if (ch.groups > 1) {
        int const slices = partial_sum_slices;
        share_work(slices, [&](int k) {
            sum_partials(m, ch, ch.c_size * static_cast<std::size_t>(k) / slices,
                         ch.c_size * static_cast<std::size_t>(k + 1) / slices);
        });
    }
}

// Scratch (x_order | y_order) into the result's block (x_result | y_result).
template <class T>
void write_back(Problem const& p, Plan const& plan, Matrices<T> const& m, T* c, Work& work)
{
    std::ptrdiff_t stride_c[max_legs] = {};
    storage_strides(p, concat(plan.x_order, plan.y_order), stride_c);
    gather(p, static_cast<T const*>(m.c), stride_c, concat(p.x_result, p.y_result), c);
    work.copied += static_cast<long long>(m.M) * m.N;
}

}  // namespace detail

namespace detail {

// execute, with the operand on the side `product_is_a` made from `inner` when it is given
// (execute_with_product).
template <class T>
Work run(Problem const& p, Plan const& plan, T const* a, T const* b, T* c, ProductOperand const* inner,
         bool product_is_a)
{
    Work work;
    Matrices<T> const m(p, plan, a, b, c, work, inner, product_is_a);
    if (plan.a != Chunked && plan.b != Chunked) {
        detail::product(plan.a_trans, plan.b_trans, m.M, m.N, m.K, m.a, m.lda, m.b, m.ldb, m.c, m.N);
    } else if constexpr (!std::is_same<T, double>::value) {
        throw std::logic_error("Contraction: only double blocks are multiplied in chunks.");
    } else {
        // With the other operand in chunks, the product is in its whole copy.
        bool const product_in_chunks = inner && (product_is_a ? plan.a : plan.b) == Chunked;
        multiply_chunks(p, plan, m, a, b, work, product_in_chunks ? inner : nullptr);
    }
    if (!plan.c_in_place) write_back(p, plan, m, c, work);
    return work;
}

}  // namespace detail

template <class T>
Work execute(Problem const& p, Plan const& plan, T const* a, T const* b, T* c)
{
    return detail::run(p, plan, a, b, c, nullptr, false);
}

// The product with one operand made a chunk at a time from `product` (see the contract above).
inline Work execute_with_product(Problem const& p, Plan const& plan, ProductOperand const& product, bool product_is_a,
                                 double const* other, double* c)
{
    if (!fusable(p, plan, product, product_is_a))
        throw std::logic_error("Contraction: an operand made from a product must be copied or cut into chunks.");
    return detail::run(p, plan, product_is_a ? nullptr : other, product_is_a ? other : nullptr, c, &product,
                       product_is_a);
}

}  // namespace block_contraction

#endif  // TENSOR_BLOCK_CONTRACTION_HPP
