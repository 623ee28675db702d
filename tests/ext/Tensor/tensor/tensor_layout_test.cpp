// Block-sparse tensor: layout from legs, element access, value semantics (deep copies,
// swaps and assignments that move no element), the sector enumeration, and sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include "cyclic_group.hpp"
#include "index_tuple.hpp"
#include "tensor/tensor.hpp"
#include "tensor_internals.hpp"

namespace {

using support::ints;

typedef PIndex<NullGroup> Leg;
typedef tensor<double, 4, NullGroup> Tensor4;
typedef ctarray<NullGroup::charge, 4> Charges4;
typedef tensor<double, 2, NullGroup> Tensor2;
typedef tensor<double, 6, NullGroup> Tensor6;
typedef ctarray<int, 2> Int2;

const NullGroup::charge Plus = NullGroup::Plus;

Tensor4 make_2345()
{
    return Tensor4((Leg(si1, 2), Leg(si2, 3), Leg(so1, 4), Leg(so2, 5)), Plus);
}

// Fills element (i,j,k,l) with a value that encodes its indices.
void fill_coded(Tensor4& t)
{
    Charges4 c;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 4; ++k)
                for (int l = 0; l < 5; ++l) t(c, ints(i, j, k, l)) = 1000 * i + 100 * j + 10 * k + l;
}

// A three-charge cyclic group (charges 0, 1, 2 added modulo 3), to exercise the sector
// machinery with several blocks. Its map finds a charge's position in the leg's list.
using Z3 = support::CyclicGroup<3>;

}  // namespace

TEST(TensorLayout, RankFourLegsGiveOneZeroFilledRowMajorBlock)
{
    Tensor4 t = make_2345();
    auto& blocks = tensor_inspector::val_tensors(t);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].shape(), ints(2, 3, 4, 5));
    EXPECT_EQ(blocks[0].strides(), ints(60, 20, 5, 1));  // last leg fastest
    EXPECT_EQ(t.size(), 120);
    for (int i = 0; i < 120; ++i) EXPECT_EQ(blocks[0][i], 0.0);

    auto& table = tensor_inspector::grp_tensor(t);
    EXPECT_EQ(table.shape(), ints(1, 1, 1, 1));
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(tensor_inspector::n_sectors(t), 1);
    EXPECT_FALSE(tensor_inspector::valid_matrix_state(t));

    std::map<Index, int> expected{{si1, 0}, {si2, 1}, {so1, 2}, {so2, 3}};
    EXPECT_EQ(tensor_inspector::name_map(t), expected);
    EXPECT_EQ(t.getNames(), (IndexVector<1, Index>(si1), si2, so1, so2));
    EXPECT_EQ(t.dimension(2), std::vector<int>(1, 4));

    // Element (i,j,k,l) sits at 60i + 20j + 5k + l of the block, whatever charges are named.
    fill_coded(t);
    EXPECT_EQ(blocks[0][60 * 1 + 20 * 2 + 5 * 3 + 4], 1234.0);
    EXPECT_EQ(&t(Charges4(), ints(1, 0, 2, 1)), blocks[0].data() + 60 + 10 + 1);
    EXPECT_EQ(&t(Charges4()), &blocks[0]);
}

TEST(TensorLayout, FreshLayoutSharesOneStorageArrayAndCopiesDoNot)
{
    Tensor4 t = make_2345();
    simple_tensor<double, 4>& block = t(Charges4());
    EXPECT_THROW(block.resize(block.shape()), std::runtime_error);

    fill_coded(t);
    Tensor4 copy(t);
    simple_tensor<double, 4>& copied = copy(Charges4());
    EXPECT_NE(copied.data(), t(Charges4()).data());
    EXPECT_EQ(copy.size(), t.size());
    EXPECT_EQ(copy.getNames(), t.getNames());
    EXPECT_EQ(copy(Charges4(), ints(1, 2, 3, 4)), 1234.0);
    EXPECT_EQ(tensor_inspector::n_sectors(copy), 0);  // the sector count is not carried over

    copy(Charges4(), ints(1, 2, 3, 4)) = -1.0;
    EXPECT_EQ(t(Charges4(), ints(1, 2, 3, 4)), 1234.0);
    EXPECT_NO_THROW(copied.resize(copied.shape()));  // the copy owns unshared storage
    EXPECT_NE(tensor_inspector::grp_tensor(copy).data(), tensor_inspector::grp_tensor(t).data());
}

TEST(TensorLayout, SeveralBlocksAreConsecutiveRegionsInEnumerationOrder)
{
    typedef tensor<double, 3, Z3> T3;
    // Legs with charges (0, 1) x (0, 2) x (0, 1) of distinct dimensions; total charge 0 keeps
    // (0,0,0), (0,2,1) and (1,2,0), in this order: leg 0 slowest.
    PIndex<Z3> a(left, std::vector<int>{2, 3}, Z3::charge_v{0, 1});
    PIndex<Z3> b(right, std::vector<int>{4, 5}, Z3::charge_v{0, 2});
    PIndex<Z3> c(up, std::vector<int>{1, 6}, Z3::charge_v{0, 1});
    T3 t((a, b, c), 0);
    typedef ctarray<int, 3> C3;
    std::vector<C3> expected_configs{(ctarray<int, 0>(), 0, 0, 0), (ctarray<int, 0>(), 0, 2, 1),
                                     (ctarray<int, 0>(), 1, 2, 0)};
    T3::sector_proxy proxy(t);
    ASSERT_EQ(std::vector<C3>(proxy.begin(), proxy.end()), expected_configs);
    EXPECT_EQ(tensor_inspector::n_sectors(t), 3);

    auto& blocks = tensor_inspector::val_tensors(t);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].shape(), (ctarray<int, 0>(), 2, 4, 1));
    EXPECT_EQ(blocks[1].shape(), (ctarray<int, 0>(), 2, 5, 6));
    EXPECT_EQ(blocks[2].shape(), (ctarray<int, 0>(), 3, 5, 1));
    EXPECT_EQ(blocks[1].data(), blocks[0].data() + 8);
    EXPECT_EQ(blocks[2].data(), blocks[1].data() + 60);
    EXPECT_EQ(t.size(), 8 + 60 + 15);

    auto& table = tensor_inspector::grp_tensor(t);
    EXPECT_EQ(table.shape(), (ctarray<int, 0>(), 2, 2, 2));
    std::vector<int> entries(table.data(), table.data() + 8);
    // Position tuples (p0,p1,p2) row-major: (0,0,0)=0, (0,1,1)=1, (1,1,0)=2, the rest -1.
    EXPECT_EQ(entries, std::vector<int>({0, -1, -1, 1, -1, -1, 2, -1}));

    // Element access goes to the block of the configuration asked for.
    t((ctarray<int, 0>(), 1, 2, 0), (ctarray<int, 0>(), 2, 4, 0)) = 7.0;
    EXPECT_EQ(blocks[2][2 * 5 + 4], 7.0);
    t((ctarray<int, 0>(), 0, 2, 1), (ctarray<int, 0>(), 1, 0, 5)) = 3.0;
    EXPECT_EQ(blocks[1][30 + 5], 3.0);
    EXPECT_EQ(blocks[0][0], 0.0);
}

TEST(TensorLayout, GroupWithUnreachableConfiguration)
{
    // Charges (1, 2) of dims (2, 3) and (2) of dim (4): with total charge 1 only (2, 2) fuses
    // to it, so there is one block of extents (3, 4) and the entry at (0, 0) is -1.
    typedef tensor<double, 2, Z3> T2;
    PIndex<Z3> a(left, std::vector<int>{2, 3}, Z3::charge_v{1, 2});
    PIndex<Z3> b(right, 4, Z3::charge_v{2});
    T2 t((a, b), 1);
    auto& table = tensor_inspector::grp_tensor(t);
    EXPECT_EQ(table[0], -1);
    EXPECT_EQ(table[1], 0);
    ASSERT_EQ(tensor_inspector::val_tensors(t).size(), 1u);
    EXPECT_EQ(t(Int2(2, 2)).shape(), Int2(3, 4));

    // With All, the enumeration lists every configuration, leg 0 slowest.
    std::vector<ctarray<int, 2>> all;
    ctarray<int, 2> cur;
    t.sectors(ctarray<int, 2>(0, 1), all, cur, All, AllCharges(), 0);
    EXPECT_EQ(all, (std::vector<ctarray<int, 2>>{ctarray<int, 2>(1, 2), ctarray<int, 2>(2, 2)}));
    // The list is appended to, never cleared; unknown selections append nothing.
    t.sectors(ctarray<int, 2>(0, 1), all, cur, All, AllCharges(), 0);
    EXPECT_EQ(all.size(), 4u);
    t.sectors(ctarray<int, 2>(0, 1), all, cur, static_cast<WhichSectors>(2), AllCharges(), 0);
    EXPECT_EQ(all.size(), 4u);
    // Legs in another order: the first listed leg still varies slowest.
    std::vector<ctarray<int, 2>> reversed;
    t.sectors(ctarray<int, 2>(1, 0), reversed, cur, All, AllCharges(), 0);
    EXPECT_EQ(reversed, (std::vector<ctarray<int, 2>>{ctarray<int, 2>(2, 1), ctarray<int, 2>(2, 2)}));
}

TEST(TensorLayout, TrivialGroupSectorsYieldOneTupleOfPlus)
{
    Tensor4 t = make_2345();
    std::vector<Charges4> configs;
    Charges4 cur;
    t.sectors(ints(0, 1, 2, 3), configs, cur, Singlet, AllCharges(), 0);
    ASSERT_EQ(configs.size(), 1u);
    EXPECT_EQ(configs[0], Charges4());
    Tensor4::sector_proxy proxy(t);
    EXPECT_EQ(proxy.size(), 1u);
}

TEST(TensorLayout, DegenerateLegs)
{
    // A leg of dimension 0: one block without elements and no array.
    Tensor4 empty_leg((Leg(si1, 2), Leg(si2, 0), Leg(so1, 4), Leg(so2, 5)), Plus);
    EXPECT_EQ(empty_leg.size(), 0);
    ASSERT_EQ(tensor_inspector::val_tensors(empty_leg).size(), 1u);
    EXPECT_EQ(tensor_inspector::val_tensors(empty_leg)[0].data(), nullptr);
    EXPECT_EQ(tensor_inspector::n_sectors(empty_leg), 1);

    // A leg without charges: no configuration at all.
    tensor<double, 2, NullGroup> no_charges((Leg(left, 3), Leg(right, 2, NullGroup::charge_v())), Plus);
    EXPECT_TRUE(tensor_inspector::val_tensors(no_charges).empty());
    EXPECT_EQ(tensor_inspector::grp_tensor(no_charges).size(), 0);
    EXPECT_EQ(tensor_inspector::n_sectors(no_charges), 0);
    EXPECT_TRUE(Tensor2::sector_proxy(no_charges).empty());
    EXPECT_EQ(no_charges.size(), 0);
}

TEST(TensorLayout, DefaultTensorIsEmptyAndUsable)
{
    tensor<double, 6, NullGroup> t;
    EXPECT_EQ(t.size(), 0);
    EXPECT_TRUE(Tensor6::sector_proxy(t).empty());
    EXPECT_EQ(tensor_inspector::total_charge(t), Plus);
    EXPECT_EQ(tensor_inspector::n_sectors(t), 0);
    EXPECT_EQ(tensor_inspector::grp_tensor(t).size(), 0);
    tensor<double, 6, NullGroup> copy(t);
    EXPECT_EQ(copy.size(), 0);
    Tensor4 a, b;
    swap(a, b);
    EXPECT_EQ(a.size(), 0);
}

TEST(TensorLayout, DuplicateNameKeepsTheLaterPosition)
{
    tensor<double, 3, NullGroup> t((Leg(left, 2), Leg(up, 3), Leg(left, 4)), Plus);
    EXPECT_EQ(tensor_inspector::name_map(t).size(), 2u);
    EXPECT_EQ(tensor_inspector::name_map(t).at(left), 2);
    EXPECT_EQ(t.getNames(), (IndexVector<1, Index>(iso1_up), up, left));
}

TEST(TensorLayout, SwapExchangesContentsButNotTheCache)
{
    Tensor4 laid_out = make_2345();
    fill_coded(laid_out);
    Tensor4 empty;
    double* storage = laid_out(Charges4()).data();
    tensor_inspector::valid_matrix_state(laid_out) = true;
    tensor_inspector::valid_matrix_state(empty) = true;
    tensor_inspector::matrices(laid_out).resize(2);
    tensor_inspector::left_charge_dims(empty).assign(3, 7);

    swap(laid_out, empty);
    EXPECT_EQ(empty(Charges4()).data(), storage);  // no element moved
    EXPECT_EQ(empty(Charges4(), ints(1, 2, 3, 4)), 1234.0);
    EXPECT_EQ(empty.getNames(), (IndexVector<1, Index>(si1), si2, so1, so2));
    EXPECT_EQ(laid_out.size(), 0);
    EXPECT_TRUE(tensor_inspector::name_map(laid_out).empty());
    // The cache, its flag and the sector count stay with their objects; both flags clear.
    EXPECT_EQ(tensor_inspector::n_sectors(laid_out), 1);
    EXPECT_EQ(tensor_inspector::n_sectors(empty), 0);
    EXPECT_EQ(tensor_inspector::matrices(laid_out).size(), 2u);
    EXPECT_EQ(tensor_inspector::left_charge_dims(empty).size(), 3u);
    EXPECT_FALSE(tensor_inspector::valid_matrix_state(laid_out));
    EXPECT_FALSE(tensor_inspector::valid_matrix_state(empty));
}

TEST(TensorLayout, AssigningATemporaryMovesNoElement)
{
    Tensor4 target((Leg(up, 1), Leg(left, 1), Leg(right, 1), Leg(inner, 1)), Plus);
    tensor_inspector::matrices(target).resize(1);
    tensor_inspector::valid_matrix_state(target) = true;

    double* made_at = nullptr;
    auto make = [&made_at] {
        Tensor4 t = make_2345();
        fill_coded(t);
        made_at = t(Charges4()).data();
        return t;
    };
    target = make();
    EXPECT_EQ(target(Charges4()).data(), made_at);
    EXPECT_EQ(target(Charges4(), ints(1, 1, 1, 1)), 1111.0);
    EXPECT_THROW(target(Charges4()).resize(ints(2, 3, 4, 5)), std::runtime_error);  // still the one shared array
    // The target keeps its own, now stale, cache with the flag cleared.
    EXPECT_EQ(tensor_inspector::matrices(target).size(), 1u);
    EXPECT_FALSE(tensor_inspector::valid_matrix_state(target));

    // Moving a named tensor hands its storage over as well.
    Tensor4 source = make_2345();
    double* source_at = source(Charges4()).data();
    target = std::move(source);
    EXPECT_EQ(target(Charges4()).data(), source_at);

    // Assigning a named tensor copies it once: independent storage.
    Tensor4 other = make_2345();
    target = other;
    EXPECT_NE(target(Charges4()).data(), other(Charges4()).data());
    target(Charges4(), ints(0, 0, 0, 0)) = 5.0;
    EXPECT_EQ(other(Charges4(), ints(0, 0, 0, 0)), 0.0);
}

TEST(TensorLayout, VectorsOfTensorsRelocateWithoutCopyingElements)
{
    std::vector<Tensor4> tensors;
    tensors.push_back(make_2345());
    double* first = tensors[0](Charges4()).data();
    for (int i = 0; i < 20; ++i) tensors.push_back(make_2345());
    EXPECT_EQ(tensors[0](Charges4()).data(), first);
}

TEST(TensorLayout, ScalingMultipliesAndDividesEveryElement)
{
    Tensor4 t = make_2345();
    fill_coded(t);
    Tensor4 original(t);
    t *= 2.0;
    EXPECT_EQ(t(Charges4(), ints(1, 2, 3, 4)), 2468.0);
    t /= 2.0;
    for (int i = 0; i < 120; ++i) EXPECT_EQ(t(Charges4())[i], original(Charges4())[i]);

    t /= 3.0;  // a true division, not a multiplication by 1/3
    EXPECT_EQ(t(Charges4(), ints(0, 0, 0, 1)), 1.0 / 3.0);
    EXPECT_EQ(t(Charges4(), ints(0, 1, 0, 0)), 100.0 / 3.0);

    t /= 0.0;
    EXPECT_TRUE(std::isinf(t(Charges4(), ints(0, 0, 0, 1))));
    EXPECT_TRUE(std::isnan(t(Charges4(), ints(0, 0, 0, 0))));
}

TEST(TensorLayout, ElementCountBeyondIntIsRefused)
{
    // 2048^3 = 2^33 elements: refused with a clear error instead of wrapping.
    typedef tensor<double, 3, NullGroup> T3;
    EXPECT_THROW(T3((Leg(left, 2048), Leg(right, 2048), Leg(up, 2048)), Plus), std::runtime_error);
    // Every block fits but their sum does not: three blocks of 2^30 elements under Z3.
    PIndex<Z3> a(left, std::vector<int>{1 << 15, 1 << 15, 1 << 15}, Z3::charge_v{0, 1, 2});
    PIndex<Z3> b(right, std::vector<int>{1 << 15, 1 << 15, 1 << 15}, Z3::charge_v{0, 1, 2});
    EXPECT_THROW((tensor<double, 2, Z3>((a, b), 0)), std::runtime_error);
}

TEST(TensorLayout, ScalarHoldsAValueAndACharge)
{
    tensor<double, 0, NullGroup> s;
    EXPECT_EQ(s.TotalCharge, Plus);
    s.val = 2.5;
    double as_number = s;
    EXPECT_EQ(as_number, 2.5);
    EXPECT_EQ(s * 2.0, 5.0);
}

TEST(TensorLayout, EveryRankLaysOutAndCopies)
{
    tensor<double, 2, NullGroup> t2((Leg(left, 2), Leg(right, 3)), Plus);
    tensor<double, 3, NullGroup> t3((Leg(left, 2), Leg(right, 3), Leg(up, 4)), Plus);
    tensor<double, 5, NullGroup> t5((Leg(si1, 2), Leg(si2, 1), Leg(so1, 3), Leg(so2, 1), Leg(up, 2)), Plus);
    tensor<double, 6, NullGroup> t6((Leg(si1, 2), Leg(si2, 1), Leg(so1, 3), Leg(so2, 1), Leg(up, 2), Leg(left, 2)),
                                    Plus);
    EXPECT_EQ(t2.size(), 6);
    EXPECT_EQ(t3.size(), 24);
    EXPECT_EQ(t5.size(), 12);
    EXPECT_EQ(t6.size(), 24);
    ctarray<NullGroup::charge, 2> c2;
    t2(c2, ctarray<int, 2>(1, 2)) = 4.0;
    EXPECT_EQ(t2(c2)[5], 4.0);
    tensor<double, 6, NullGroup> c6(t6);
    EXPECT_EQ(c6.getNames()[5], left);
}
