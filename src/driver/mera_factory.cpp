/*
 * Builds the network variant that the `type` setting names and duplicates an existing network by
 * its dynamic class, both over the same three variants.
 */
#include "driver/mera_factory.hpp"

#include <stdexcept>
#include <string>
#include <typeinfo>

#include "variants/ternary_finite.hpp"
#include "variants/ternary_scale_inv.hpp"
#include "variants/ternary_trans_inv.hpp"

TernaryStructure* mera_factory(MeraConfig& conf)
{
    if (conf.get<std::string>("type") == "finite") return new TernaryFinite(conf);
    if (conf.get<std::string>("type") == "TI") return new TernaryTI(conf);
    if (conf.get<std::string>("type") == "SI") return new TernarySI(conf);
    throw std::runtime_error("Unknown MERA type.");
}

std::unique_ptr<TernaryStructure> copy_of(TernaryStructure const& mera)
{
    // The exact class: a class derived from one of these would be cut down to its base.
    std::type_info const& type = typeid(mera);
    // At most one of these tests can match, so their order is free, and a match makes the downcast
    // exact.
    if (type == typeid(TernarySI)) return std::make_unique<TernarySI>(static_cast<TernarySI const&>(mera));
    if (type == typeid(TernaryTI)) return std::make_unique<TernaryTI>(static_cast<TernaryTI const&>(mera));
    if (type == typeid(TernaryFinite)) return std::make_unique<TernaryFinite>(static_cast<TernaryFinite const&>(mera));
    // Not an error: PendingCheckpoint then writes the caller's own network on the calling thread,
    // without overlapping the sweep's other work.
    return nullptr;
}
