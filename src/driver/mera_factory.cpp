#include "driver/mera_factory.hpp"

#include <stdexcept>
#include <string>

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
    // The scale-invariant network is a translation-invariant one too: asked first.
    if (auto const* si = dynamic_cast<TernarySI const*>(&mera)) return std::make_unique<TernarySI>(*si);
    if (auto const* ti = dynamic_cast<TernaryTI const*>(&mera)) return std::make_unique<TernaryTI>(*ti);
    if (auto const* finite = dynamic_cast<TernaryFinite const*>(&mera)) return std::make_unique<TernaryFinite>(*finite);
    return nullptr;
}
