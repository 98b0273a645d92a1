// The views of this library's own records, compiled once.
#include <descriptor/record_impl.hpp>
#include <zembu_common/config.hpp>

DESCRIPTOR_DEFINE_VIEW(zembu_common::config::Config)
