/*
 * Parses the BLIF text once into a table from each driven signal to its driver, then walks that
 * table back from the outputs and latch inputs to find the depth. The LUT count and widest LUT are
 * settled while parsing, but the walk needs the complete table, so it starts only after the last
 * block is flushed. A signal with no entry in the table has level 0, which is how primary inputs
 * and latch outputs start a chain.
 */
#include "gwhost_blif_count.h"

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

enum class SIG_KIND : uint8_t { LUT, WIRE, CONSTANT };

struct DRIVER {
  SIG_KIND m_kind = SIG_KIND::CONSTANT;
  std::vector<std::string> m_fanin;
};

std::vector<std::string> split_words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

}  // namespace

GWHOST_BLIF_COUNT gwhost_count_blif_luts(const std::string& text) {
  GWHOST_BLIF_COUNT count;
  std::unordered_map<std::string, DRIVER> drivers;
  std::vector<std::string> outputs, latch_inputs;
  // The .names block being read: its signals (the output last) and its cover rows.
  std::vector<std::string> block;
  unsigned rows = 0;
  std::string first_row;
  // Closes the block being read; it runs at the next .names, at any other dot directive and at the
  // end of the text. An empty block does nothing, so repeated calls are harmless.
  auto flush = [&] {
    if (block.empty()) return;
    const std::string out = block.back();
    const size_t inputs = block.size() - 1;
    // ".names a b" with the single row "1 1" is a wire, while the row "0 1" makes an inverter and
    // so a LUT. The row count is tested too because first_row may still hold a row of an earlier
    // block.
    const bool wire = inputs == 1 && rows == 1 && first_row == "1 1";
    DRIVER d;
    if (inputs >= 1 && !wire) {
      d.m_kind = SIG_KIND::LUT;
      ++count.m_luts;
      if (inputs > count.m_max_inputs) count.m_max_inputs = static_cast<unsigned>(inputs);
    } else {
      d.m_kind = wire ? SIG_KIND::WIRE : SIG_KIND::CONSTANT;
    }
    d.m_fanin.assign(block.begin(), block.end() - 1);
    drivers[out] = std::move(d);
    block.clear();
  };

  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Continuation lines end in a backslash.
    while (!line.empty() && line.back() == '\\') {
      line.pop_back();
      std::string more;
      if (!std::getline(in, more)) break;
      if (!more.empty() && more.back() == '\r') more.pop_back();
      line += " " + more;
    }
    const std::vector<std::string> w = split_words(line);
    if (w.empty() || w[0][0] == '#') continue;
    if (w[0] == ".names") {
      flush();
      block.assign(w.begin() + 1, w.end());
      rows = 0;
      continue;
    }
    if (w[0][0] == '.') {
      flush();
      if (w[0] == ".latch" && w.size() > 1) latch_inputs.push_back(w[1]);
      if (w[0] == ".outputs") outputs.insert(outputs.end(), w.begin() + 1, w.end());
      continue;
    }
    if (!block.empty()) {
      if (++rows == 1) first_row = w[0] + " " + (w.size() > 1 ? w[1] : "");
    }
  }
  flush();

  // Levels, by an explicit walk (a deep netlist must not exhaust the stack); a signal on a
  // combinational loop is followed once.
  std::unordered_map<std::string, unsigned> level;
  auto level_of = [&](const std::string& root) {
    if (auto it = level.find(root); it != level.end()) return it->second;
    struct FRAME {
      const std::string* m_sig;
      size_t m_next;
      unsigned m_max;
    };
    std::vector<FRAME> stack;
    auto enter = [&](const std::string& s) -> bool {
      if (level.count(s)) return false;
      auto d = drivers.find(s);
      if (d == drivers.end() || d->second.m_kind == SIG_KIND::CONSTANT) {
        level[s] = 0;
        return false;
      }
      level[s] = 0;  // on the walk: a loop back to it reads 0
      // The frame points at the key inside drivers, which stays put because the table is not
      // changed during the walk.
      stack.push_back({&d->first, 0, 0});
      return true;
    };
    enter(root);
    while (!stack.empty()) {
      FRAME& f = stack.back();
      const DRIVER& d = drivers.at(*f.m_sig);
      if (f.m_next < d.m_fanin.size()) {
        const std::string& in_sig = d.m_fanin[f.m_next++];
        // When enter pushes a frame, f may dangle, so it is used again only if enter returned
        // false.
        if (!enter(in_sig)) {
          const unsigned l = level[in_sig];
          if (l > f.m_max) f.m_max = l;
        }
        continue;
      }
      // Inputs at levels 0 and 2 give a LUT level 3, but a wire passes on 2.
      const unsigned mine = f.m_max + (d.m_kind == SIG_KIND::LUT ? 1 : 0);
      level[*f.m_sig] = mine;
      stack.pop_back();
      if (!stack.empty() && mine > stack.back().m_max) stack.back().m_max = mine;
    }
    return level[root];
  };
  for (const std::string& s : outputs) count.m_depth = std::max(count.m_depth, level_of(s));
  for (const std::string& s : latch_inputs) count.m_depth = std::max(count.m_depth, level_of(s));
  return count;
}
