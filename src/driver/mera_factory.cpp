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
