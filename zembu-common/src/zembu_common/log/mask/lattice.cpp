// Every reading of a text at once, as a lattice: at each place of the text, the characters a reading
// of each depth may show there (each with where its spelling ends), built from those of the depth
// below by reading every escape that begins there or none; then the trie of the registered values
// walked over the characters of the deepest readings, from every place at once.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>
#include <zembu_common/log/mask/alphabet.hpp>
#include <zembu_common/log/mask/escapes.hpp>
#include <zembu_common/log/mask/lattice.hpp>
#include <zembu_common/log/mask/views.hpp>

namespace zembu_common::log::masking {
namespace {

/// A character a reading shows at a place of the text: its bytes (up to 8, the first lowest), and
/// where its spelling ends.
struct Way {
  std::size_t end = 0;
  std::uint64_t bytes = 0;
  std::uint32_t size = 0;

  bool operator==(const Way&) const = default;
  unsigned char byte(std::size_t i) const { return static_cast<unsigned char>(bytes >> (8 * i)); }
};
using Ways = std::vector<Way>;

/// A run of backslashes a reading shows as one, ending at each of `count` places from `end` on:
/// kept as one way of no bytes, since a run is read as many ways as it is long at each place.
Way backslashes(std::size_t end, std::size_t count) {
  return {end, count, 0};
}

/// Calls `visit` with each way of `ways`, those of a run of backslashes one at a time.
template <class Visit>
void each_way(std::span<const Way> ways, Visit&& visit) {
  for (const Way& way : ways) {
    if (way.size != 0) {
      visit(way);
      continue;
    }
    for (std::size_t end = way.end; end < way.end + way.bytes; ++end) visit(Way{end, '\\', 1});
  }
}

Way way_of(std::size_t end, std::string_view bytes) {
  Way way{end, 0, static_cast<std::uint32_t>(bytes.size())};
  for (std::size_t i = 0; i < bytes.size(); ++i)
    way.bytes |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
  return way;
}

/// Whether `byte` is read as it stands by every reading: it begins no escape and is no "+".
bool plain(unsigned char byte) {
  return kCallsFor[byte] == 0;
}

bool octal(const Way& way) {
  return way.size == 1 && way.bytes >= '0' && way.bytes <= '7';
}

void add(Ways& ways, const Way& way) {
  if (std::ranges::find(ways, way) == ways.end()) ways.push_back(way);
}

// How many steps the reading of the escapes beginning at one character may take: the characters of
// a reading below branch only where an escape begins among them, so a real escape takes a few; a
// text made to branch at every character stops here rather than costing without end.
constexpr std::size_t kEscapeSteps = 1024;
// How far the spelling of one character may reach, through all its layers.
constexpr std::size_t kFarthest = 1024;

/// The characters each depth of reading may show at each place of a text, built when first asked
/// and kept in a ring of places: what one character's reading builds lies within kFarthest of it,
/// and the ring holds four times that, so nothing in use is written over.
class Lattice {
 public:
  Lattice(std::string_view text, std::size_t layers)
      : text_(text),
        ring_(std::min<std::size_t>(4 * kFarthest, std::bit_ceil(text.size() + 1))),
        built_(layers + 1, std::vector<Slot>(ring_)),
        paths_(layers + 1) {}

  /// What the deepest reading may show at `at`.
  std::span<const Way> deepest(std::size_t at, Way& single) {
    limit_ = at + kFarthest;
    return this->at(built_.size() - 1, at, single);
  }

 private:
  struct Slot {
    std::size_t place = kNone;
    Ways ways;
    // The first of `ways` that the reading below does not show: those a layer more reads.
    std::size_t fresh = 0;
  };

  /// Where the characters of `depth` at `at` that the reading below does not show begin (all of the
  /// text's own characters; none of a plain byte's past them).
  std::size_t fresh_from(std::size_t depth, std::size_t at) const {
    if (depth == 0) return 0;
    if (plain(static_cast<unsigned char>(text_[at]))) return 1;
    return built_[depth][at & (ring_ - 1)].fresh;
  }

  /// What a reading of `depth` layers may show at `at`: the text's byte where it is plain.
  std::span<const Way> at(std::size_t depth, std::size_t at, Way& single) {
    const auto byte = static_cast<unsigned char>(text_[at]);
    if (depth == 0 || plain(byte)) {
      single = {at + 1, byte, 1};
      return {&single, 1};
    }
    Slot& slot = built_[depth][at & (ring_ - 1)];
    if (slot.place != at) {
      if (byte == '\\')
        build_in_run(depth, at, slot);
      else
        build(depth, at, slot);
    }
    return slot.ways;
  }

  /// Where the run of backslashes that holds `at` ends.
  std::size_t run_end(std::size_t at) {
    if (at < run_from_ || at >= run_to_) {
      run_from_ = at;
      run_to_ = at;
      while (run_to_ < text_.size() && text_[run_to_] == '\\') ++run_to_;
    }
    return run_to_;
  }

  /// A path of characters of the reading below, read as an escape.
  struct Path {
    std::array<Way, kLongestEscape> ways;
    std::size_t count = 0;
  };

  /// The characters of a path one at a time, for the grammar of escapes; short where it reads past
  /// the path's last and the text goes on.
  struct Reader {
    const Path& path;
    bool more_text;
    std::size_t index = 1;
    bool short_ = false;

    bool next(unsigned char& byte) {
      if (index == kLongestEscape) return false;
      if (index == path.count) {
        short_ = more_text;
        return false;
      }
      const Way& way = path.ways[index++];
      // A character of many bytes continues no escape.
      byte = way.size == 1 ? way.byte(0) : 0x80;
      return true;
    }
  };

  /// What a reading of `depth` layers may show at `at`: what the reading below shows, and every
  /// escape read from it. An escape read from characters the reading below read already was read
  /// by that reading too: only those holding one it did not show are read again.
  void build(std::size_t depth, std::size_t at, Slot& slot) {
    slot.place = at;
    Ways& ways = slot.ways;
    Way single;
    // Built before, and kept in its slot while more is built.
    const std::span<const Way> below = this->at(depth - 1, at, single);
    ways.assign(below.begin(), below.end());
    slot.fresh = ways.size();
    const std::size_t fresh_below = fresh_from(depth - 1, at);
    for (std::size_t i = 0; i < below.size(); ++i) read_from(depth, below[i], ways, i >= fresh_below);
  }

  /// What a reading of `depth` layers may show at `at`, in a run of backslashes: read as a run, not
  /// a pair of backslashes after another. Whatever a layer reads of the run, it shows backslashes
  /// there: one of them at `at` stands for 1 to 2^depth of the text's, as far as the run goes, and
  /// no reading shows anything else there but an escape that reads past the run's end (only
  /// within 2^depth - 1 of it). So those backslashes are written as a range, and only the escapes
  /// holding a character from past the run are read: those its last backslash begins, and those
  /// that go on with a character the reading below shows past the run.
  void build_in_run(std::size_t depth, std::size_t at, Slot& slot) {
    slot.place = at;
    // Every escape below is read again here, not only those holding a character new at this depth.
    slot.fresh = 0;
    const std::size_t end = run_end(at);
    Ways& ways = slot.ways;
    ways.assign(1, backslashes(at + 1, std::min(std::size_t{1} << depth, end - at)));
    Way single;
    // The ways of the reading below at a place of the run, but its backslashes (the first).
    const auto beyond = [](std::span<const Way> below) { return below.subspan(1); };
    // What the reading below shows at `at` past the run, and the escapes it begins.
    const std::span<const Way> below = beyond(this->at(depth - 1, at, single));
    for (const Way& way : below) add(ways, way);
    for (const Way& way : below) read_from(depth, way, ways, true);
    // Escapes a backslash of the reading below begins, continued past the run.
    const std::size_t last = std::min({at + (std::size_t{1} << (depth - 1)), end, text_.size() - 1});
    for (std::size_t from = at + 1; from <= last; ++from) {
      const std::span<const Way> nexts =
          from == end ? this->at(depth - 1, from, single) : beyond(this->at(depth - 1, from, single));
      for (const Way& next : nexts) {
        Path& path = paths_[depth];
        path.ways[0] = {from, '\\', 1};
        path.ways[1] = next;
        path.count = 2;
        std::size_t steps = 0;
        read_escapes(depth, path, ways, steps, true);
      }
    }
  }

  /// Adds to `ways` what a character `way` of the reading below reads as one layer up, where it
  /// begins an escape or is "+"; the escapes it begins only where `fresh` (they hold a character
  /// that reading did not show), or where they go on with one.
  void read_from(std::size_t depth, const Way& way, Ways& ways, bool fresh) {
    if (way.size != 1) return;
    if (way.bytes == '+') {
      add(ways, {way.end, ' ', 1});
    } else if ((kCallsFor[way.bytes] & kSpellsAny) != 0) {
      Path& path = paths_[depth];
      path.ways[0] = way;
      path.count = 1;
      std::size_t steps = 0;
      read_escapes(depth, path, ways, steps, fresh);
    }
  }

  /// Adds to `ways` every escape that `path` begins, each continued by every character the reading
  /// below may show after it.
  void read_escapes(std::size_t depth, Path& path, Ways& ways, std::size_t& steps, bool fresh) {
    if (++steps > kEscapeSteps) return;
    // The plain bytes that follow, each one way only, are taken a few at once, so that the grammar
    // reads most escapes once rather than once a character.
    const std::size_t taken = path.count;
    std::size_t end = path.ways[path.count - 1].end;
    for (const std::size_t most = std::min(kLongestEscape, taken + 12);
         path.count < most && end < text_.size() && end < limit_ &&
         plain(static_cast<unsigned char>(text_[end]));
         ++end)
      path.ways[path.count++] = {end + 1, static_cast<unsigned char>(text_[end]), 1};
    read_escapes_at(depth, path, ways, steps, end, fresh);
    path.count = taken;
  }

  void read_escapes_at(std::size_t depth, Path& path, Ways& ways, std::size_t& steps, std::size_t end,
                       bool fresh) {
    const bool more_text = end < text_.size() && end < limit_;
    const unsigned char first = path.ways[0].byte(0);
    for (const bool points : {false, true}) {
      Reader reader{path, more_text};
      const Escape escape = read_escape(first, reader, points);
      if (reader.short_) break;
      if (!escape.none() && fresh) add(ways, way_of(path.ways[escape.used].end, escape.text()));
      // "\0" before a digit is a NUL to a writer that has no octal escapes: read octal digits
      // fewer at a time too.
      if (!escape.none() && fresh && first == '\\' && escape.used >= 2 && octal(path.ways[1]))
        for (std::size_t digits = 1, value = 0; digits < escape.used; ++digits) {
          value = value * 8 + (path.ways[digits].byte(0) - '0');
          add(ways, {path.ways[digits].end, value, 1});
        }
      // "\xHH" and octal past ASCII stand for a byte or a character: read both ways.
      if (first != '\\' || escape.size != 1 || static_cast<unsigned char>(escape.bytes[0]) < 0x80) return;
    }
    if (path.count == kLongestEscape) return;
    Way single;
    const std::span<const Way> nexts = at(depth - 1, end, single);
    const std::size_t fresh_next = fresh_from(depth - 1, end);
    for (std::size_t i = 0; i < nexts.size(); ++i)
      each_way(nexts.subspan(i, 1), [&](const Way& next) {
        path.ways[path.count++] = next;
        read_escapes(depth, path, ways, steps, fresh || i >= fresh_next);
        --path.count;
      });
  }

  std::string_view text_;
  std::size_t ring_;
  // Built at each depth, by place in the ring.
  std::vector<std::vector<Slot>> built_;
  // The escape each depth is reading (one at a time: a depth's reading builds only those below).
  std::vector<Path> paths_;
  // Where the reading of the character asked for stops looking.
  std::size_t limit_ = 0;
  // The last run of backslashes looked for: from a place in it to its end.
  std::size_t run_from_ = 0, run_to_ = 0;
};

/// A reading of the trie under way: the node reached and where in the text it began.
struct Walk {
  std::uint32_t node;
  std::size_t begin;
};

/// The walks under way, by the place of the text where each reads next: no further than kFarthest
/// from the place read, so a ring of places holds them.
class Walks {
 public:
  explicit Walks(std::size_t size) : places_(std::bit_ceil(std::min(size, kFarthest) + 1)) {}

  void add(std::size_t place, Walk walk) {
    std::vector<Walk>& walks = places_[place & (places_.size() - 1)];
    for (Walk& known : walks)
      if (known.node == walk.node) {
        known.begin = std::min(known.begin, walk.begin);
        return;
      }
    walks.push_back(walk);
    ++count_;
  }

  /// The walks that read next at `place`, the places before it done.
  std::vector<Walk>& at(std::size_t place) {
    taken_.clear();
    std::swap(taken_, places_[place & (places_.size() - 1)]);
    count_ -= taken_.size();
    return taken_;
  }

  bool empty() const { return count_ == 0; }

 private:
  std::vector<std::vector<Walk>> places_;
  std::vector<Walk> taken_;
  std::size_t count_ = 0;
};

/// The text's bytes from a place on, as far as they are plain; `unknown` once one is not.
struct PlainUnits {
  std::string_view text;
  std::size_t at;
  bool unknown = false;

  bool next(unsigned char& byte) {
    if (at == text.size()) return false;
    byte = static_cast<unsigned char>(text[at++]);
    unknown = unknown || !plain(byte);
    return !unknown;
  }
};

/// Whether no registered value begins with what an escape that `introducer` begins right before
/// `at` may read as, in any reading, where the text from `at` is plain as far as that escape reads;
/// false where it is not, where the escape stands for one that begins another or for "+", or where
/// it is octal that reads fewer digits too.
bool begins_nothing_after(const Matcher& matcher, std::string_view text, unsigned char introducer,
                          std::size_t at) {
  for (const bool points : {false, true}) {
    PlainUnits units{text, at};
    const Escape escape = read_escape(introducer, units, points);
    if (units.unknown) return false;
    if (escape.none()) continue;
    const auto first = static_cast<unsigned char>(escape.bytes[0]);
    if (kCallsFor[first] != 0 || matcher.extended(0, first) != 0) return false;
    if (introducer == '\\' && escape.used >= 2 && text[at] >= '0' && text[at] <= '7') return false;
  }
  return true;
}

/// Where a value may begin, judged by blocks of kFarthest bytes from the bytes each holds: the
/// spelling of one character reaches at most kFarthest, so the first character of a value that
/// begins in a block is spelled with the bytes of that block and the next, and the whole value with
/// those of as many blocks more as it has bytes. A value begins in a block only where a reading may
/// show its first byte with the former and all its bytes with the latter (shown_within).
class Spellable {
 public:
  Spellable(const Matcher& matcher, std::string_view text, std::size_t layers)
      : matcher_(matcher),
        text_(text),
        layers_(layers),
        blocks_((text.size() + kFarthest - 1) / kFarthest),
        reach_(matcher.longest_value() + 1) {}

  /// The first place from `at` on where a value may begin; the text's size for none.
  std::size_t from(std::size_t at) {
    for (std::size_t block = at / kFarthest; block < blocks_.size(); ++block)
      if (may_begin_in(block)) return std::max(at, block * kFarthest);
    return text_.size();
  }

 private:
  bool may_begin_in(std::size_t block) {
    Block& judged = blocks_[block];
    if (judged.verdict != Verdict::unknown) return judged.verdict == Verdict::may_begin;
    const ByteSet first = shown(bytes_from(block, 2));
    const ByteSet all = shown(bytes_from(block, reach_ + 1));
    if (!known_ || first != last_first_ || all != last_all_) {
      known_ = true;
      last_first_ = first;
      last_all_ = all;
      last_verdict_ = std::ranges::any_of(matcher_.value_bytes(), [&](const Matcher::Bytes& value) {
        return first.has(value.first) && value.all.within(all);
      });
    }
    judged.verdict = last_verdict_ ? Verdict::may_begin : Verdict::none;
    return last_verdict_;
  }

  /// The bytes of `count` blocks from `block` on.
  ByteSet bytes_from(std::size_t block, std::size_t count) {
    ByteSet bytes;
    for (std::size_t i = block; i < std::min(blocks_.size(), block + count); ++i) {
      Block& known = blocks_[i];
      if (!known.read) {
        known.bytes = ByteSet::of(text_.substr(i * kFarthest, kFarthest));
        known.read = true;
      }
      bytes |= known.bytes;
    }
    return bytes;
  }

  /// What a reading may show with `bytes`, remembered for the thread's next texts too, at each
  /// depth: the blocks of a text, and the texts a run masks, hold the same few sets.
  const ByteSet& shown(const ByteSet& bytes) {
    struct Hash {
      std::size_t operator()(const ByteSet& set) const { return set.hash(); }
    };
    thread_local std::unordered_map<ByteSet, std::vector<ByteSet>, Hash> known;
    auto found = known.find(bytes);
    if (found == known.end()) {
      // A thread that meets ever other bytes judges them afresh rather than remembering without end.
      if (known.size() == kRemembered) known.clear();
      found = known.emplace(bytes, std::vector<ByteSet>{bytes}).first;
    }
    std::vector<ByteSet>& depths = found->second;
    while (depths.size() <= layers_) {
      const bool settled = depths.size() >= 2 && depths.back() == depths[depths.size() - 2];
      depths.push_back(settled ? depths.back() : shown_within(depths.back(), 1));
    }
    return depths[layers_];
  }

  enum class Verdict : unsigned char { unknown, may_begin, none };
  struct Block {
    ByteSet bytes;
    bool read = false;
    Verdict verdict = Verdict::unknown;
  };
  static constexpr std::size_t kRemembered = 256;

  const Matcher& matcher_;
  std::string_view text_;
  std::size_t layers_;
  std::vector<Block> blocks_;
  // How many blocks past its own a value beginning in a block may reach.
  std::size_t reach_;
  ByteSet last_first_, last_all_;
  bool last_verdict_ = false;
  bool known_ = false;
};

}  // namespace

std::size_t read_every_way(const Matcher& matcher, std::string_view text, std::size_t layers, Spans& spans) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  const auto escape_from = [&](std::size_t at) {
    while (at < size && plain(bytes[at])) ++at;
    return at;
  };
  std::size_t escape = escape_from(0);
  if (escape == size) return kNone;
  // A value spelled without an escape the views find; one spelled with one begins at most this far
  // before the first escape of its spelling.
  const std::size_t reach = std::max<std::size_t>(matcher.longest_value(), 1);
  // Made where a value may first begin: a text most of which no reading can spell a value in
  // costs no lattice of places.
  std::optional<Lattice> lattice;
  Spellable spellable(matcher, text, layers);
  Walks walks(size);
  for (std::size_t at = 0; at < size; ++at) {
    if (walks.empty()) {
      while (true) {
        if (escape < at) escape = escape_from(at);
        if (escape == size) break;
        if (escape > at + reach) at = escape - reach;
        const std::size_t may_begin = spellable.from(at);
        if (may_begin == at) break;
        at = may_begin;
      }
      if (escape == size || at == size) break;
      // Nothing under way: a value that begins in the plain bytes before the next escape and ends
      // before it is the views' to find; one whose bytes up to the escape begin no value begins
      // nowhere there. Those are passed over (a walk that goes far is taken as reaching it).
      for (; at < escape; ++at) {
        std::uint32_t node = 0;
        std::size_t read = at;
        const std::size_t most = std::min(escape, at + 64);
        while (read < most && (node = matcher.extended(node, bytes[read])) != 0) ++read;
        if (read == most) break;
      }
      // And so is a run of backslashes up to the last few, where no value begins with one: every
      // reading shows a backslash there, but for an escape reading past the run's end, which only
      // its last 2^layers - 1 begin (each layer reads at most half of them as one).
      // Where what follows the run is plain as far as a backslash before it reads, that escape is all
      // a reading may show there but backslashes: the run is passed over whole where no value
      // begins with what it stands for.
      if (at == escape && bytes[at] == '\\' && matcher.extended(0, '\\') == 0 && layers < 16) {
        std::size_t end = at;
        while (end < size && bytes[end] == '\\') ++end;
        if (begins_nothing_after(matcher, text, '\\', end)) {
          at = end - 1;
          continue;
        }
        at = std::max(at, end - std::min(end, (std::size_t{1} << layers) - 1));
      } else if (at == escape && at < size && matcher.extended(0, bytes[at]) == 0 &&
                 (bytes[at] == '+' ? matcher.extended(0, ' ') == 0
                                   : begins_nothing_after(matcher, text, bytes[at], at + 1))) {
        // So is an escape of another kind, or "+", that reads as nothing a value begins with.
        continue;
      }
    }
    std::vector<Walk>& under_way = walks.at(at);
    const auto byte = bytes[at];
    if (under_way.empty() && plain(byte) && matcher.extended(0, byte) == 0) continue;
    under_way.push_back({0, at});
    Way single;
    if (!lattice) lattice.emplace(text, layers);
    for (const Way& ways : lattice->deepest(at, single)) {
      // A run of backslashes shown as one is read only where a walk goes on with one.
      if (ways.size == 0 && std::ranges::none_of(under_way, [&](const Walk& walk) {
            return matcher.extended(walk.node, '\\') != 0;
          }))
        continue;
      each_way({&ways, 1}, [&](const Way& way) {
        for (const Walk& walk : under_way) {
          std::uint32_t node = walk.node;
          std::size_t read = 0;
          for (; read < way.size && (node = matcher.extended(node, way.byte(read))) != 0;) ++read;
          if (read < way.size) continue;
          if (matcher.longest_ending(node) > 0) spans.add(walk.begin, way.end);
          walks.add(way.end, {node, walk.begin});
        }
      });
    }
  }
  // The walks the end of the text left under way.
  std::size_t pending = kNone;
  for (const Walk& walk : walks.at(size)) pending = std::min(pending, walk.begin);
  return pending;
}

}  // namespace zembu_common::log::masking
