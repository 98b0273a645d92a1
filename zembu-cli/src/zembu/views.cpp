// The views of the program's own records, compiled once.
#include <descriptor/record_impl.hpp>
#include <zembu/command/feature.hpp>
#include <zembu/config/view.hpp>

DESCRIPTOR_DEFINE_VIEW(zembu::config::Config)
DESCRIPTOR_DEFINE_VIEW(zembu::command::feature::FeatureItem)
