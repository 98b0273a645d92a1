// Our side of the differential test against the protobuf runtime (oracle.py drives it).
//
//   wire_oracle_tool list                  full names of the message types it knows
//   wire_oracle_tool unchecked             full names of the listed records without a wire form
//   wire_oracle_tool roundtrip             "<name> <hex>" lines in, "OK <hex>" or "ERR <text>" out
//   wire_oracle_tool random <seed> <n>     n random messages of every type, "<name> <hex>"
//   wire_oracle_tool same                  "<name> <hexA> <hexB>" in, "SAME" or "DIFF <detail>" out
//   wire_oracle_tool tojson                "<name> <hex>" in, "OK <compact JSON>" or "ERR <text>" out
//   wire_oracle_tool fromjson              "<name> <JSON on one line>" in, "OK <hex>" or "ERR <text>" out
//                                          (json_oracle.py drives the last two)
#include <iostream>
#include <string>

#include "../all_messages.hpp"
#include "codec_table.hpp"

namespace {

using namespace zembu_grpc;
using oracle::to_hex;

oracle::CodecTable& codecs() {
  static oracle::CodecTable table = [] {
    oracle::CodecTable t;
#define ZEMBU_ORACLE_ADD(Topic) oracle::add_##Topic##_codecs(t);
    ZEMBU_ORACLE_LISTS(ZEMBU_ORACLE_ADD)
#undef ZEMBU_ORACLE_ADD
    return t;
  }();
  return table;
}

/// The fields of a line split at single spaces; an empty hex field is an empty message.
std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> parts{{}};
  for (char c : line) {
    if (c == ' ')
      parts.emplace_back();
    else
      parts.back() += c;
  }
  parts.resize(3);
  return parts;
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "list") {
    testing::WireMessages::for_each(
        [](auto t) { std::cout << full_name<typename decltype(t)::type>() << '\n'; });
  } else if (mode == "unchecked") {
    testing::AllMessages::for_each([]<class T>(std::type_identity<T>) {
      if constexpr (!WireMessage<T>) std::cout << full_name<T>() << '\n';
    });
  } else if (mode == "random" && argc == 4) {
    oracle::Random rng(std::stoull(argv[2]));
    int count = std::stoi(argv[3]);
    testing::WireMessages::for_each([&](auto t) {
      std::string name = full_name<typename decltype(t)::type>();
      for (int i = 0; i < count; ++i)
        std::cout << name << ' ' << to_hex(codecs().at(name).random(rng)) << '\n';
    });
  } else if (mode == "tojson" || mode == "fromjson") {
    std::string line;
    while (std::getline(std::cin, line)) {
      std::size_t space = line.find(' ');
      std::string name = line.substr(0, space);
      std::string_view rest = space == std::string::npos ? "" : std::string_view(line).substr(space + 1);
      auto it = codecs().find(name);
      if (it == codecs().end())
        std::cout << "ERR unknown type " << name << '\n';
      else
        std::cout << (mode == "tojson" ? it->second.to_json(rest) : it->second.from_json(rest)) << '\n';
    }
  } else if (mode == "roundtrip" || mode == "same") {
    std::string line;
    while (std::getline(std::cin, line)) {
      auto parts = split(line);
      auto it = codecs().find(parts[0]);
      if (it == codecs().end()) {
        std::cout << "ERR unknown type " << parts[0] << '\n';
        continue;
      }
      if (mode == "roundtrip") {
        std::string out;
        std::string error = it->second.roundtrip(testing::bytes(parts[1]), out);
        std::cout << (error.empty() ? "OK " + to_hex(out) : "ERR " + error) << '\n';
      } else {
        std::string diff = it->second.same(testing::bytes(parts[1]), testing::bytes(parts[2]));
        std::cout << (diff.empty() ? "SAME" : "DIFF " + diff) << '\n';
      }
    }
  } else {
    std::cerr << "usage: wire_oracle_tool list | unchecked | roundtrip | random <seed> <count> | same | "
                 "tojson | fromjson\n";
    return 2;
  }
  return 0;
}
