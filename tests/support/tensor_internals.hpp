// White-box view of a tensor's private fields for tests: the sector table, the blocks, the
// per-leg lists, the name map and the matrix-view cache. The tensor befriends this struct;
// nothing in the library uses it.
#ifndef TESTS_SUPPORT_TENSOR_INSPECTOR_HPP
#define TESTS_SUPPORT_TENSOR_INSPECTOR_HPP

#include "tensor/tensor.hpp"

struct tensor_inspector {
    template <class T>
    static auto& grp_tensor(T& t)
    {
        return t.grp_tensor;
    }
    template <class T>
    static auto& val_tensors(T& t)
    {
        return t.val_tensors;
    }
    template <class T>
    static auto& charges(T& t)
    {
        return t.charges;
    }
    template <class T>
    static auto& dims(T& t)
    {
        return t.dims;
    }
    template <class T>
    static auto& total_charge(T& t)
    {
        return t.TotalCharge;
    }
    template <class T>
    static auto& name_map(T& t)
    {
        return t.name_map;
    }
    template <class T>
    static auto& valid_matrix_state(T& t)
    {
        return t.valid_matrix_state;
    }
    template <class T>
    static auto& n_sectors(T& t)
    {
        return t.n_sectors;
    }
    template <class T>
    static auto& matrices(T& t)
    {
        return t.matrices;
    }
    template <class T>
    static auto& cur_left_indices(T& t)
    {
        return t.cur_left_indices;
    }
    template <class T>
    static auto& left_charge_dims(T& t)
    {
        return t.left_charge_dims;
    }
    template <class T>
    static auto& right_charge_dims(T& t)
    {
        return t.right_charge_dims;
    }
    // Re-runs the layout for the tensor's current legs.
    template <class T>
    static int calc_grp_tensor(T& t)
    {
        return t.calc_grp_tensor();
    }
};

#endif  // TESTS_SUPPORT_TENSOR_INSPECTOR_HPP
