// Tensors in HDF5: the stored form of dense blocks, leg names, charges, sequences, maps and
// whole tensors, written through the archives of alps/hdf5/archive.hpp. Include this header
// wherever a tensor (or a block, or a fixed array) is stored or read: it defines their
// `serialize` members. It needs the archive layer: link the target tensor_persistence.
//
// Layout, every name relative to the archive's current group:
//  - fixed array ctarray<int,L>: "data", a one-dimensional H5T_NATIVE_INT dataset of L
//    entries. Read back only from exactly L entries.
//  - block simple_tensor<numtype,R> (numtype int or double): "shape" (a fixed array of the R
//    extents, so shape/data), then "data", the prod(shape) elements in storage order (row-major,
//    last leg fastest) as H5T_NATIVE_INT or H5T_NATIVE_DOUBLE, a null dataspace when there are
//    none. Only the block's own elements are stored, from its first element, never a shared
//    array it is part of. Read back only when the shape has exactly R extents, none negative,
//    with fewer than 2^31 elements, and "data" holds exactly that many (a null dataspace exactly
//    when there are none); the block then owns fresh storage alone.
//  - leg name `Index`: its enumerator text (IndexName) as a scalar string of exactly that
//    length; read back through IndexName, which accepts exactly the 69 texts and otherwise
//    throws "Unknown index: " + the stored text.
//  - `Ztwo::charge`: a scalar H5T_NATIVE_INT, 1 for Plus, 0 otherwise; a stored 1 reads as
//    Plus and anything else as Minus. No tensor stores one.
//  - sequence (serialize_vector): elements path/0, path/1, ... in their own forms, then the
//    scalar H5T_NATIVE_INT attribute path/@length. Forms: a NullGroup charge is the text "Plus"
//    (not opened when read: the charge is Plus); a block is a block group; a NullMap is a group
//    holding the text "dummy" = "This is a dummy." (not opened when read); a std::vector<int>
//    is a one-dimensional H5T_NATIVE_INT dataset (null when empty).
//  - map std::map<Index,int> (serialize_map): entries path/pair0, path/pair1, ... in ascending
//    enumerator order of the keys, each with "key" (a leg name) and "value" (a scalar
//    H5T_NATIVE_INT), then path/@length (H5T_NATIVE_INT).
//  - tensor tensor<numtype,R,NullGroup>, members in this order: "grp_tensor" (block),
//    "val_tensors" (sequence of blocks), "charges/0" .. "charges/R-1" (sequences of charges),
//    "charge_maps" (sequence of R maps), "dims" (sequence of R dimension lists), "TotalCharge"
//    (the text "Plus"), "name_map" (map). An empty tensor (default-made, no legs) stores the
//    same members with empty sequences and an empty map: their groups hold only their length
//    attribute 0.
//
// Readers check before they use:
//  - A sequence or map length is refused when negative or larger than the number of members
//    its group holds (a damaged count never makes the reader append millions of charges).
//  - The fixed-range reader (charge maps, dimension lists) refuses a stored length other than
//    the number of slots: "Output vector and stored vector differ in length.".
//  - A tensor is read completely into a new tensor and checked before it replaces the
//    target's contents, so a failed read leaves the target as it was. It must be either a
//    tensor of the trivial group laid out from legs (sector table of shape 1..1 holding 0, one
//    block, one charge and one dimension per leg, the block's extents equal to those
//    dimensions, and R distinct leg names at the positions 0 .. R-1), or the empty tensor;
//    anything else is refused with std::runtime_error naming the tensor's path. The stored
//    TotalCharge is not read: the total charge is Plus. The matrix-view cache is left as it
//    was; every algebra operation builds its view anew.
//  Every failure is a std::runtime_error (the archive's, or one of the texts above).
#ifndef TENSOR_SERIALIZE_HPP
#define TENSOR_SERIALIZE_HPP

#include <climits>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "alps/hdf5/archive.hpp"
#include "index_enum.hpp"
#include "tensor/ctarray.hpp"
#include "tensor/simple_tensor.hpp"
#include "tensor/symmetry.hpp"
#include "tensor/tensor.hpp"

// ----- Leg names and Ztwo charges -------------------------------------------------------------

namespace alps {
namespace hdf5 {

inline oarchive& serialize(oarchive& ar, std::string const& p, Index const& v)
{
    ar.write(p, IndexName(v));
    return ar;
}

inline iarchive& serialize(iarchive& ar, std::string const& p, Index& v)
{
    std::string text;
    ar.read(p, text);
    v = IndexName(text);
    return ar;
}

inline oarchive& serialize(oarchive& ar, std::string const& p, Ztwo::charge const& v)
{
    ar.write(p, v == Ztwo::Plus ? 1 : 0);
    return ar;
}

inline iarchive& serialize(iarchive& ar, std::string const& p, Ztwo::charge& v)
{
    int stored = 0;
    ar.read(p, stored);
    v = stored == 1 ? Ztwo::Plus : Ztwo::Minus;
    return ar;
}

}  // namespace hdf5
}  // namespace alps

// ----- Fixed arrays and blocks ----------------------------------------------------------------

template <class T, int L>
void ctarray<T, L>::serialize(alps::hdf5::oarchive& ar) const
{
    ar.write("data", this->data(), static_cast<std::size_t>(L));
}

template <class T, int L>
void ctarray<T, L>::serialize(alps::hdf5::iarchive& ar)
{
    ar.read("data", this->data(), static_cast<std::size_t>(L));
}

template <class numtype, int R>
void simple_tensor<numtype, R>::serialize(alps::hdf5::oarchive& ar) const
{
    alps::hdf5::serialize(ar, "shape", shape_);
    ar.write("data", data_.get(), static_cast<std::size_t>(size()));
}

template <class numtype, int R>
void simple_tensor<numtype, R>::serialize(alps::hdf5::iarchive& ar)
{
    ctarray<int, R> s;
    alps::hdf5::serialize(ar, "shape", s);
    long long n = 1;
    for (int k = 0; k < R; ++k) {
        if (s[k] < 0)
            throw std::runtime_error(ar.complete_path("shape/data") + ": negative extent " + std::to_string(s[k]));
        n *= s[k];
        if (n > INT_MAX)
            throw std::runtime_error(ar.complete_path("shape/data") + ": the block would hold 2^31 elements or more");
    }
    // The data are checked against the shape before the block is sized by it.
    ar.require_numbers<numtype>("data", static_cast<std::size_t>(n));
    resize(s);
    ar.read("data", data_.get(), static_cast<std::size_t>(n));
}

// ----- Sequences and maps ---------------------------------------------------------------------

namespace tensor_persistence {

using alps::hdf5::iarchive;
using alps::hdf5::oarchive;

template <class T>
struct element_tag {
};

// Writing one element of a sequence at `name`.
inline void write_element(oarchive& ar, std::string const& name, NullGroup::charge const&)
{
    ar.write(name, std::string("Plus"));
}
template <class numtype, int R>
void write_element(oarchive& ar, std::string const& name, simple_tensor<numtype, R> const& block)
{
    alps::hdf5::serialize(ar, name, block);
}
template <class C>
void write_element(oarchive& ar, std::string const& name, NullMap<C> const&)
{
    alps::hdf5::context_guard in_element(ar, name);
    ar.write("dummy", std::string("This is a dummy."));
}
inline void write_element(oarchive& ar, std::string const& name, std::vector<int> const& list)
{
    ar.write(name, list);
}

// The appending reader's elements.
inline NullGroup::charge read_element(iarchive&, std::string const&, element_tag<NullGroup::charge>)
{
    return NullGroup::Plus;
}
template <class numtype, int R>
simple_tensor<numtype, R> read_element(iarchive& ar, std::string const& name, element_tag<simple_tensor<numtype, R>>)
{
    simple_tensor<numtype, R> block;
    alps::hdf5::serialize(ar, name, block);
    return block;
}

// The fixed-range reader's slots.
template <class C>
void read_slot(iarchive& ar, std::string const& name, NullMap<C>&)
{
    alps::hdf5::context_guard in_element(ar, name);  // nothing of it is read
}
inline void read_slot(iarchive& ar, std::string const& name, std::vector<int>& list)
{
    ar.read(name, list);
}

// The length attribute of a sequence or map group, refused when it cannot be right.
inline int stored_length(iarchive& ar, std::string const& path)
{
    int length = 0;
    ar.read(path + "/@length", length);
    if (length < 0) throw std::runtime_error(ar.complete_path(path) + ": negative length " + std::to_string(length));
    std::size_t const members = ar.member_count(path);
    if (static_cast<std::size_t>(length) > members)
        throw std::runtime_error(ar.complete_path(path) + ": length " + std::to_string(length) + " but only " +
                                 std::to_string(members) + " members stored");
    return length;
}

// A group for the length attribute of a sequence or map with no element to make it.
inline void make_group(oarchive& ar, std::string const& path)
{
    ar.create_group(path);
}

}  // namespace tensor_persistence

// Writes the elements of [begin, end) at path/0, path/1, ..., then path/@length.
template <class Iterator>
void serialize_vector(alps::hdf5::oarchive& ar, std::string const& path, Iterator begin, Iterator end)
{
    int count = 0;
    for (Iterator it = begin; it != end; ++it) {
        tensor_persistence::write_element(ar, path + "/" + std::to_string(count), *it);
        ++count;
    }
    if (count == 0) tensor_persistence::make_group(ar, path);
    ar.write(path + "/@length", count);
}

// Appending form: reads path/@length, then appends that many elements of type T to `bi`. The
// destination is not cleared.
template <class T, class BackInserter>
void deserialize_vector(alps::hdf5::iarchive& ar, std::string const& path, BackInserter bi)
{
    int const length = tensor_persistence::stored_length(ar, path);
    for (int i = 0; i < length; ++i)
        *bi++ =
            tensor_persistence::read_element(ar, path + "/" + std::to_string(i), tensor_persistence::element_tag<T>());
}

// Fixed-range form: fills each slot of [begin, end) from path/0, path/1, ..., then requires
// path/@length to equal the number of slots.
template <class T>
void deserialize_vector(alps::hdf5::iarchive& ar, std::string const& path, T* begin, T* end)
{
    int count = 0;
    for (T* slot = begin; slot != end; ++slot) {
        tensor_persistence::read_slot(ar, path + "/" + std::to_string(count), *slot);
        ++count;
    }
    int length = 0;
    ar.read(path + "/@length", length);
    if (length != count) throw std::runtime_error("Output vector and stored vector differ in length.");
}

// Writes the entries in key order at path/pair0, path/pair1, ..., then path/@length.
template <class Value>
void serialize_map(alps::hdf5::oarchive& ar, std::string const& path, std::map<Index, Value> const& m)
{
    int count = 0;
    for (auto const& entry : m) {
        std::string const base = path + "/pair" + std::to_string(count);
        alps::hdf5::serialize(ar, base + "/key", entry.first);
        alps::hdf5::serialize(ar, base + "/value", entry.second);
        ++count;
    }
    if (count == 0) tensor_persistence::make_group(ar, path);
    ar.write(path + "/@length", count);
}

// Reads path/@length entries and sets m[key] = value for each, in stored order (a later
// entry with the same key wins). The map is not cleared.
template <class Value>
void deserialize_map(alps::hdf5::iarchive& ar, std::string const& path, std::map<Index, Value>& m)
{
    int const length = tensor_persistence::stored_length(ar, path);
    for (int i = 0; i < length; ++i) {
        std::string const base = path + "/pair" + std::to_string(i);
        Index key;
        Value value;
        alps::hdf5::serialize(ar, base + "/key", key);
        alps::hdf5::serialize(ar, base + "/value", value);
        m[key] = value;
    }
}

// ----- Whole tensors --------------------------------------------------------------------------

template <class numtype, int R, class SymmGroup>
void tensor<numtype, R, SymmGroup>::serialize(alps::hdf5::oarchive& ar) const
{
    static_assert(std::is_same<SymmGroup, NullGroup>::value, "only tensors of the trivial group are stored");
    alps::hdf5::serialize(ar, "grp_tensor", grp_tensor);
    serialize_vector(ar, "val_tensors", val_tensors.begin(), val_tensors.end());
    for (int k = 0; k < R; ++k)
        serialize_vector(ar, "charges/" + std::to_string(k), charges[k].begin(), charges[k].end());
    serialize_vector(ar, "charge_maps", charge_maps.begin(), charge_maps.end());
    serialize_vector(ar, "dims", dims.begin(), dims.end());
    ar.write("TotalCharge", std::string("Plus"));
    serialize_map(ar, "name_map", name_map);
}

template <class numtype, int R, class SymmGroup>
void tensor<numtype, R, SymmGroup>::serialize(alps::hdf5::iarchive& ar)
{
    static_assert(std::is_same<SymmGroup, NullGroup>::value, "only tensors of the trivial group are stored");
    tensor stored;
    alps::hdf5::serialize(ar, "grp_tensor", stored.grp_tensor);
    deserialize_vector<simple_tensor<numtype, R>>(ar, "val_tensors", std::back_inserter(stored.val_tensors));
    for (int k = 0; k < R; ++k)
        deserialize_vector<charge>(ar, "charges/" + std::to_string(k), std::back_inserter(stored.charges[k]));
    deserialize_vector(ar, "charge_maps", stored.charge_maps.begin(), stored.charge_maps.end());
    deserialize_vector(ar, "dims", stored.dims.begin(), stored.dims.end());
    stored.TotalCharge = NullGroup::Plus;
    deserialize_map(ar, "name_map", stored.name_map);

    // The stored members must describe one tensor before any algebra relies on them.
    std::string const where = ar.get_context();
    auto refuse = [&where](std::string const& why) {
        throw std::runtime_error(where + ": not a valid stored tensor: " + why);
    };
    // Either the empty tensor (no blocks, no leg names, nothing on any leg) or a tensor laid
    // out from legs.
    bool const empty = stored.val_tensors.empty() && stored.name_map.empty();
    for (int k = 0; k < R; ++k) {
        std::string const leg = "leg " + std::to_string(k);
        int const expected = empty ? 0 : 1;
        if (stored.grp_tensor.shape()[k] != expected)
            refuse("the sector table has " + std::to_string(stored.grp_tensor.shape()[k]) + " entries on " + leg +
                   ", expected " + std::to_string(expected));
        if (static_cast<int>(stored.charges[k].size()) != expected)
            refuse(std::to_string(stored.charges[k].size()) + " charges on " + leg + ", expected " +
                   std::to_string(expected));
        if (static_cast<int>(stored.dims[k].size()) != expected)
            refuse(std::to_string(stored.dims[k].size()) + " dimensions on " + leg + ", expected " +
                   std::to_string(expected));
    }
    if (!empty) {
        if (stored.grp_tensor[0] != 0) refuse("the sector table does not point at block 0");
        if (stored.val_tensors.size() != 1) refuse(std::to_string(stored.val_tensors.size()) + " blocks, expected 1");
        ctarray<int, R> const extents = stored.val_tensors[0].shape();
        for (int k = 0; k < R; ++k)
            if (extents[k] != stored.dims[k][0])
                refuse("the block has extent " + std::to_string(extents[k]) + " on leg " + std::to_string(k) +
                       " but the leg's dimension is " + std::to_string(stored.dims[k][0]));
        std::vector<bool> seen(R, false);
        for (auto const& entry : stored.name_map) {
            if (entry.second < 0 || entry.second >= R || seen[entry.second])
                refuse("leg name " + IndexName(entry.first) + " has position " + std::to_string(entry.second) +
                       ", which is out of range or named twice");
            seen[entry.second] = true;
        }
        if (static_cast<int>(stored.name_map.size()) != R)
            refuse(std::to_string(stored.name_map.size()) + " leg names for " + std::to_string(R) + " legs");
    }

    // Replace the stored members only; the matrix-view cache stays with the object.
    using std::swap;
    swap(grp_tensor, stored.grp_tensor);
    val_tensors.swap(stored.val_tensors);
    swap(charges, stored.charges);
    swap(charge_maps, stored.charge_maps);
    swap(dims, stored.dims);
    TotalCharge = stored.TotalCharge;
    name_map.swap(stored.name_map);
}

#endif  // TENSOR_SERIALIZE_HPP
