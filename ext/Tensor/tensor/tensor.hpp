// The block-sparse tensor with named legs: tensor<numtype,R,SymmGroup>.
//
// Contract:
//  - R legs, each with a name (`Index`), a list of charges and one dimension per charge. The
//    elements are stored in one dense row-major block (`simple_tensor`) per charge
//    configuration whose fused charge equals `TotalCharge`; `grp_tensor` maps the position
//    tuple of a configuration to its block number, or -1 when it has no block.
//  - Blocks are numbered in the order of the sector enumeration: the first listed leg
//    slowest, each leg's charges in list order. Every loop over blocks (`sector_proxy`)
//    follows that order.
//  - A tensor laid out from legs (or by an operation that lays out its result) keeps all its
//    blocks in one shared, zero-filled storage array; such blocks cannot be resized.
//  - Value semantics: copies are deep (every block gets storage of its own), assignment takes
//    its argument by value and swaps it in, so assigning a temporary moves no element, and
//    `swap` exchanges contents without touching an element.
//  - The matrix-view cache (`valid_matrix_state`, `n_sectors` and the eight view fields)
//    belongs to the object, not to its contents: copies start it empty and `swap` leaves it
//    where it is.
//  - Element access takes a charge tuple and an index tuple in leg-position order and tests
//    nothing. For the trivial group it reaches the single block without any lookup beyond
//    the one sector-table entry.
//  - Element counts are int; counts beyond the int range are refused with std::runtime_error.
//  - A tensor is used by one thread at a time; every operation that views it as a matrix
//    writes its cache, so even "reading" algebra counts as a write.
//
// The class body is declared here; member definitions live in tensor_impl.hpp (access, names,
// leg operations) and tensor_major_ops.hpp (layout, block transposition, and the algebra's
// major operations).
#ifndef TENSOR_TENSOR_HPP
#define TENSOR_TENSOR_HPP

#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "index_enum.hpp"
#include "tensor/ctarray.hpp"
#include "tensor/simple_tensor.hpp"
#include "tensor/symmetry.hpp"
#include "tensor/tensor_head.hpp"
#include "tensor/tensor_matrix.hpp"
#include "tensor/tensor_enums.hpp"
#include "tensor/tensor_et.hpp"

// Which charge configurations an enumeration keeps: every one, or those whose fused charge
// is the tensor's total charge.
enum WhichSectors { All = 0, Singlet = 1 };

// Jobs of the block-matrix view.
enum ToMatrixJob { Forward = 0, Inverse = 1, Pretend = 2 };

// Order in which the grouping of the view sorts the fused row charges.
enum SortDirection { SortNormal = 0, SortInverse = 1 };

// SV_TO_WHERE (where a singular value decomposition absorbs the singular values) is declared
// in tensor_enums.hpp: the dense matrix, included above, needs it first.

template <class numtype>
class tensorvector;

// White-box access for the test suite; defined there, never in the library.
struct tensor_inspector;

template <class numtype, int R, class SymmGroup>
class tensor {
    static_assert(R >= 1, "rank 0 is the scalar specialisation below");

public:
    typedef numtype* iterator;
    typedef typename SymmGroup::charge charge;
    typedef typename SymmGroup::charge_v charge_v;
    typedef std::list<std::pair<int, int>> sl_t;

    // The charge configurations that have blocks, in block order: the loop over blocks.
    class sector_proxy : public std::vector<ctarray<charge, R>> {
    public:
        explicit sector_proxy(tensor const& t);
    };

    // ----- Creation, copy, assignment ---------------------------------------------------------

    // Empty: no legs, no blocks, size 0.
    tensor();
    // Laid out from the leg descriptors s (leg k = s[k]), every element zero.
    tensor(IndexVector<R, PIndex<SymmGroup>> const& s, charge _TotalCharge);
    // Deep copy; the copy's matrix-view cache starts empty.
    tensor(tensor const& rhs);
    // Takes rhs's contents; rhs is left empty.
    tensor(tensor&& rhs) noexcept;
    // Copy (or take the temporary) and swap.
    tensor& operator=(tensor rhs) noexcept;
    ~tensor() = default;

    friend void swap(tensor& a, tensor& b) noexcept
    {
        using std::swap;
        swap(a.grp_tensor, b.grp_tensor);
        a.val_tensors.swap(b.val_tensors);
        swap(a.charges, b.charges);
        swap(a.charge_maps, b.charge_maps);
        swap(a.dims, b.dims);
        swap(a.TotalCharge, b.TotalCharge);
        a.name_map.swap(b.name_map);
        a.valid_matrix_state = false;
        b.valid_matrix_state = false;
    }

    // ----- Element and block access -----------------------------------------------------------

    // Element vidx of the block of configuration cidx (which must have a block).
    numtype& operator()(ctarray<charge, R> const& cidx, ctarray<int, R> const& vidx) { return block(cidx)[vidx]; }
    numtype const& operator()(ctarray<charge, R> const& cidx, ctarray<int, R> const& vidx) const
    {
        return block(cidx)[vidx];
    }
    // The block of configuration cidx.
    simple_tensor<numtype, R>& operator()(ctarray<charge, R> const& cidx) { return block(cidx); }
    simple_tensor<numtype, R> const& operator()(ctarray<charge, R> const& cidx) const { return block(cidx); }

    // Position of each charge of cidx in its leg's charge list.
    ctarray<int, R> grp_idx(ctarray<charge, R> const& cidx) const;
    // The per-charge dimensions of the leg at position k.
    std::vector<int> dimension(int k) const { return dims[k]; }

    // ----- Leg names ---------------------------------------------------------------------------

    // Leg k takes names[k]; a name given twice keeps its later position.
    void setNames(IndexVector<R, Index> const& names);
    // Names by position; a position without a name shows iso1_up.
    IndexVector<R, Index> getNames() const;
    // Leg positions of the given names, in the order asked for. Unknown names are refused.
    template <int K>
    ctarray<int, K> stencil(IndexVector<K, Index> const& _names) const;
    // Legs named by keys of the map take the mapped names; positions and elements stay.
    void rename(std::map<Index, Index>& rename_map);
    // Every leg n takes the name with text p + "_" + text(n); all or nothing.
    void prefix(std::string p);

    // ----- Whole-tensor operations -------------------------------------------------------------

    // Number of stored elements.
    int size() const;
    tensor& operator*=(numtype M);
    tensor& operator/=(numtype M);

    // Complex conjugation of every element (nothing changes for real data).
    tensor& conj();
    // Block-level transposition; clears the view flag. The leg exchange itself is a renaming.
    tensor& tp();
    // conj, then tp.
    tensor& hc();
    // A conjugated, block-transposed copy; this tensor is unchanged.
    tensor get_hc() const;
    // Copies each element onto its mirror under the exchange of legs a and b, the element met
    // first in row-major order winning.
    void hermitian(Index a, Index b);

    // Appends the charge configurations of the legs at `indices` (from depth N on) to configs,
    // the first listed leg slowest; with Singlet only those fusing to TotalCharge.
    template <int RR, class ChargeSelector>
    void sectors(ctarray<int, RR> const& indices, std::vector<ctarray<charge, RR>>& configs, ctarray<charge, RR>& cur,
                 WhichSectors select, ChargeSelector cs, int N) const;

    // ----- Block-matrix view, contraction, fusion, decompositions, expressions ---------------
    // (declared here by the algebra; bodies in tensor_major_ops.hpp and its companions)

    // Charge tuples of the legs at `indices` (appended to configs; negated for SortInverse) and
    // their distinct fused charges, ascending, with the summed dimension of each (matrix_view.hpp).
    template <int RR, class ChargeSelector>
    void group(ctarray<int, RR> const& indices, std::vector<ctarray<charge, RR>>& configs, charge_v& u_charges,
               std::vector<int>& u_charge_dims, ChargeSelector cs, SortDirection dir) const;
    // Block-matrix view over (row legs | column legs) in the cache (matrix_view.hpp).
    template <int Rleft, int Rright, class ChargeSelector>
    void ToMatrix(IndexVector<Rleft, Index> const& _left_indices, IndexVector<Rright, Index> const& _right_indices,
                  ToMatrixJob dowhat, ChargeSelector cs, SortDirection dir);
    // Contraction front end: leg n1[i] of this tensor summed against leg n2[i] of `other`; the
    // scalar when every leg is summed (contraction.hpp).
    template <int N, int B>
    tensor<numtype, R + B - 2 * N, SymmGroup> operator()(IndexVector<N, Index> const& n1,
                                                         IndexVector<N, Index> const& n2,
                                                         tensor<numtype, B, SymmGroup>& other);
    // This tensor becomes the contraction of t1 (free legs, then summed legs of _names1) with
    // t2 (summed legs, then free legs of _names2) (contraction.hpp).
    template <int A, int B>
    void contraction(IndexVector<A, Index> const& _names1, tensor<numtype, A, SymmGroup>& t1,
                     IndexVector<B, Index> const& _names2, tensor<numtype, B, SymmGroup>& t2);
    // This tensor becomes the contraction of the product P = contraction(_names1, t1, _names2, t2)
    // with `other`: over (p_names, other_names) with P first when `product_first`, else over
    // (other_names, p_names) with `other` first. The values of making P and then contracting it;
    // P is not stored where the second product copies it or cuts it into chunks and P sums few
    // terms (block_contraction::Settings::product_sum_max) (contraction.hpp).
    template <int A, int B, int P, int D>
    void contraction_through(IndexVector<A, Index> const& _names1, tensor<numtype, A, SymmGroup>& t1,
                             IndexVector<B, Index> const& _names2, tensor<numtype, B, SymmGroup>& t2,
                             IndexVector<P, Index> const& p_names, IndexVector<D, Index> const& other_names,
                             tensor<numtype, D, SymmGroup>& other, bool product_first);
    // Legs a and b merged into one leg `into` (a slowest) in front of the other legs (fuse.hpp).
    template <class ChargeSelector>
    tensor<numtype, R - 1, SymmGroup> fuse(Index a, Index b, Index into, ChargeSelector sel);

    // Expressions (tensor_et.hpp; bodies in tensor_et_ops.hpp).
    // A wrapper naming every leg, in the order an expression uses them.
    template <int K>
    TETTensorRearrangeWrapper<numtype, R, SymmGroup> operator()(IndexVector<K, Index> rn);
    // A wrapper naming one leg, for renaming that leg alone.
    TETTensorRearrangeWrapper<numtype, R, SymmGroup> operator()(Index n);
    // A private copy for `tensormatrix = T(rows, cols)`.
    template <int R1, int R2>
    TETTensorMatrixWrapper<numtype, R1, R2, SymmGroup, AllCharges> operator()(IndexVector<R1, Index> const& rows,
                                                                              IndexVector<R2, Index> const& cols) const;
    // T = A(a) + B(b): element-wise sum, leg b[k] of B matched with leg a[k] of A.
    tensor& operator=(TETBinaryOperatorAssignable<TETTensorRearrangeWrapper<numtype, R, SymmGroup>,
                                                  TETTensorRearrangeWrapper<numtype, R, SymmGroup>, ADD> const& expr);
    // Constant or random fill, element by element in block and storage order.
    template <class Cnumtype, class Cop>
    tensor& operator=(TETNoOperatorAssignable<Cnumtype, Cop> const& expr);

    // Decompositions (bodies in tensor_decompositions.hpp).
    // Truncated SVD over (lnames | rnames) into T1 (lnames..., internal_name) and T2
    // (internal_name, rnames...); truncate_dims {-1} keeps everything. Returns 0.0.
    template <int lrank, int rrank, class ChargeTruncate>
    double SVD(IndexVector<lrank, Index> const& lnames, IndexVector<rrank, Index> const& rnames, SV_TO_WHERE SVwhere,
               Index internal_name, std::vector<int> truncate_dims, ChargeTruncate ct,
               tensor<numtype, lrank + 1, SymmGroup>& T1, tensor<numtype, rrank + 1, SymmGroup>& T2,
               tensor<numtype, 2, SymmGroup>* _SV);
    // The same with the one-entry list {truncate}.
    template <int lrank, int rrank, class ChargeTruncate>
    double SVD(IndexVector<lrank, Index> const& lnames, IndexVector<rrank, Index> const& rnames, SV_TO_WHERE SVwhere,
               Index internal_name, int truncate, ChargeTruncate ct, tensor<numtype, lrank + 1, SymmGroup>& T1,
               tensor<numtype, rrank + 1, SymmGroup>& T2, tensor<numtype, 2, SymmGroup>* _SV);
    // Eigenvalues of every (square) sector of the (lnames | rnames) view into ev, sector after
    // sector; the blocks are replaced by the eigenvectors, whatever `eigenvectors` says.
    template <DiagType dt, int lrank, int rrank>
    void Diagonalize(IndexVector<lrank, Index> const& lnames, IndexVector<rrank, Index> const& rnames,
                     typename ev_type<dt>::type* ev, bool eigenvectors);
    // Number of eigenvalues Diagonalize writes for the same names.
    template <int lrank, int rrank>
    int DiagonalizationSize(IndexVector<lrank, Index> const& lnames, IndexVector<rrank, Index> const& rnames);

    // ----- Persistence (serialize members) -------------------------------------------------

    // Writes / reads the tensor group at the archive's current group (tensor/serialize.hpp).
    void serialize(alps::hdf5::oarchive& ar) const;
    void serialize(alps::hdf5::iarchive& ar);

private:
    simple_tensor<numtype, R>& block(ctarray<charge, R> const& cidx) { return val_tensors[block_number(cidx)]; }
    simple_tensor<numtype, R> const& block(ctarray<charge, R> const& cidx) const
    {
        return val_tensors[block_number(cidx)];
    }
    int block_number(ctarray<charge, R> const& cidx) const;

    // Lays out the blocks for the current charges, dimensions and total charge (grp_tensor
    // already has its extents) and returns their number.
    int calc_grp_tensor();

    // Position of the leg named n; refuses names that are not legs.
    int leg_position(Index n) const;

    // Algebra helpers (matrix_view.hpp, contraction.hpp).
    template <int Rleft, int Rright>
    void check_view_names(IndexVector<Rleft, Index> const& _left_indices,
                          IndexVector<Rright, Index> const& _right_indices) const;
    template <int A, int B>
    void contraction_general(IndexVector<A, Index> const& _names1, tensor<numtype, A, SymmGroup>& t1,
                             IndexVector<B, Index> const& _names2, tensor<numtype, B, SymmGroup>& t2);
    template <int A, int B>
    void contraction_single_block(IndexVector<A, Index> const& _names1, tensor<numtype, A, SymmGroup>& t1,
                                  IndexVector<B, Index> const& _names2, tensor<numtype, B, SymmGroup>& t2);
    template <int A, int B>
    static void check_contraction_operands(IndexVector<A, Index> const& _names1,
                                           tensor<numtype, A, SymmGroup> const& t1,
                                           IndexVector<B, Index> const& _names2,
                                           tensor<numtype, B, SymmGroup> const& t2);
    template <int A, int B>
    void lay_out_contraction_legs(IndexVector<A, Index> const& _names1, tensor<numtype, A, SymmGroup> const& t1,
                                  IndexVector<B, Index> const& _names2, tensor<numtype, B, SymmGroup> const& t2);
    template <int A, int B>
    void lay_out_contraction_result(IndexVector<A, Index> const& _names1, tensor<numtype, A, SymmGroup> const& t1,
                                    IndexVector<B, Index> const& _names2, tensor<numtype, B, SymmGroup> const& t2,
                                    bool single_block);
    void clear_matrix_view();
    // Refuses a named-leg sum whose lists do not name each operand's legs once, or whose
    // matched legs differ in charges or dimensions (tensor_et_ops.hpp).
    static void check_sum_operands(tensor const& A, IndexVector<R, Index> const& a, tensor const& B,
                                   IndexVector<R, Index> const& b);

    template <class, int, class>
    friend class tensor;
    friend class tensormatrix<numtype>;
    friend class tensorvector<numtype>;
    friend struct tensor_inspector;

    // Contents.
    simple_tensor<int, R> grp_tensor;                    // sector table
    std::vector<simple_tensor<numtype, R>> val_tensors;  // blocks, in enumeration order
    ctarray<charge_v, R> charges;                        // charges of each leg
    ctarray<typename SymmGroup::map, R> charge_maps;     // charge -> position, per leg
    ctarray<std::vector<int>, R> dims;                   // dimension of each charge, per leg
    charge TotalCharge;                                  // every stored configuration fuses to it
    std::map<Index, int> name_map;                       // leg name -> leg position

    // Belongs to the object: not copied, not swapped.
    bool valid_matrix_state;  // the view below was just built
    int n_sectors;            // block count of the last layout from legs or by contraction

    // Matrix-view cache, filled by the block-matrix view.
    std::vector<tensormatrix<numtype>> matrices;  // sector matrices, in sector order
    RankContainer<Index> cur_left_indices;        // row legs of the view
    RankContainer<Index> cur_right_indices;       // column legs of the view
    charge_v left_charges;                        // fused row charge per sector
    charge_v right_charges;                       // paired column charge per sector
    std::vector<int> left_charge_dims;            // rows of each sector matrix
    std::vector<int> right_charge_dims;           // columns of each sector matrix
    typename SymmGroup::map mtxmap;               // fused row charge -> sector position
};

// The scalar: the value of a full contraction, with its charge. Converts to numtype.
template <class numtype, class SymmGroup>
class tensor<numtype, 0, SymmGroup> {
public:
    typedef typename SymmGroup::charge charge;

    tensor() : val(), TotalCharge(SymmGroup::SingletCharge) {}

    operator numtype() const { return val; }

    // ----- Full contraction (declared here by the algebra) -----------------------------------

    // The sum over every element pair, leg _names1[k] of t1 against leg _names2[k] of t2
    // (contraction.hpp).
    template <int K>
    void contraction(IndexVector<K, Index> _names1, tensor<numtype, K, SymmGroup>& t1, IndexVector<K, Index> _names2,
                     tensor<numtype, K, SymmGroup>& t2);
    // Whether configuration b of the second operand is summed with configuration a of the first.
    template <int K>
    static bool check(ctarray<charge, K> const& a, ctarray<charge, K> const& b, ctarray<int, K> const& ia,
                      ctarray<int, K> const& ib);

    numtype val;
    charge TotalCharge;
};

#include "tensor/tensor_impl.hpp"
#include "tensor/tensor_major_ops.hpp"
#include "tensor/tensor_et_ops.hpp"
#include "tensor/tensor_decompositions.hpp"
#include "tensor/tensor_vector.hpp"

#endif  // TENSOR_TENSOR_HPP
