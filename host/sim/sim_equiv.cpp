// Equivalence check of two netlists by simulation (see sim_equiv.h).
#include "sim_equiv.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <sstream>
#include <unordered_map>

#include "cdb_blif.h"
#include "cdb_netlist_io.h"
#include "sim_netlist.h"

namespace {

// A small deterministic generator (splitmix64) private to the check, so that checking never
// disturbs the shared generator the passes draw from.
class SIM_RANDOM {
 public:
  explicit SIM_RANDOM(uint64_t seed) : m_state(seed) {}
  uint64_t next() {
    // The state only steps by a constant and the mixing works on a copy, so a seed of 0 is as
    // usable as another: the state cannot get stuck.
    uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

 private:
  uint64_t m_state;
};

// Bit b of pattern i is bit i of the number b, so the 64 bits of a word run through all values of
// six inputs. Bit 5 (binary 101), for example, is set in patterns 0 and 2 and clear in the other
// four.
const uint64_t k_var_pattern[6] = {
    0xAAAAAAAAAAAAAAAAull, 0xCCCCCCCCCCCCCCCCull, 0xF0F0F0F0F0F0F0F0ull,
    0xFF00FF00FF00FF00ull, 0xFFFF0000FFFF0000ull, 0xFFFFFFFF00000000ull,
};

// Index of each name, or a complaint about a name used twice.
bool sim_unique_names(const std::vector<std::string>& names, const char* which, const char* side,
                      std::string* problem) {
  // Sorting a copy brings equal names together and leaves the caller's order alone, which matters
  // because a position in names is also the pin index.
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 1; i < sorted.size(); ++i)
    if (sorted[i] == sorted[i - 1]) {
      *problem = std::string("netlist ") + side + " has two " + which + " pins named \"" + sorted[i] + "\"";
      return false;
    }
  return true;
}

// A BLIF netlist whose latches name no clock reads with one clock pin of a reserved name. When the
// other netlist has no pin of that name and exactly one clock pin, the two are the same clock: the
// index of the reserved pin in x and of the clock in y. When the other netlist has no clock pin at
// all (its registers were optimised away, say), the reserved pin is a clock of x alone: its index
// in x and -1 for y. Else -1 for both. The reserved name is blanked in x_names when it is matched
// or alone, and the pairing then passes over it.
std::pair<int, int> sim_match_unnamed_clock(const SIM_NETLIST& x, std::vector<std::string>& x_names,
                                            const SIM_NETLIST& y, const std::vector<std::string>& y_names) {
  auto it = std::find(x_names.begin(), x_names.end(), CDB_BLIF_GLOBAL_CLOCK);
  const int xi = static_cast<int>(it - x_names.begin());
  // A pin of the reserved name that is not a clock is an ordinary input and stays subject to
  // pairing by name.
  if (it == x_names.end() || !x.input_is_clock(static_cast<unsigned>(xi))) return {-1, -1};
  if (std::find(y_names.begin(), y_names.end(), CDB_BLIF_GLOBAL_CLOCK) != y_names.end()) return {-1, -1};
  int yi = -1;
  for (unsigned i = 0; i < y_names.size(); ++i)
    if (y.input_is_clock(i)) {
      // With two candidate clocks the choice would be arbitrary. The reserved name then stays in
      // x_names, and the pairing reports it as present on one side only.
      if (yi >= 0) return {-1, -1};
      yi = static_cast<int>(i);
    }
  it->clear();
  return {xi, yi};
}

// Three parallel vectors: entry k holds a shared name, its index in A and its index in B. The
// indices differ when the netlists list their pins in different orders.
struct SIM_PAIRING {
  std::vector<std::string> m_names;
  std::vector<unsigned> m_a, m_b;
};

// Pairs the names of A with those of B; the first name present on one side only is the problem.
bool sim_pair_names(const std::vector<std::string>& a, const std::vector<std::string>& b,
                    const char* which, SIM_PAIRING* out, std::string* problem, std::string* signal) {
  // emplace keeps the first index of a repeated name, so the lists must have passed
  // sim_unique_names for the pairs to be unambiguous. index_a serves only to test membership in
  // the second loop.
  std::unordered_map<std::string, unsigned> index_a, index_b;
  for (size_t i = 0; i < a.size(); ++i) index_a.emplace(a[i], static_cast<unsigned>(i));
  for (size_t i = 0; i < b.size(); ++i) index_b.emplace(b[i], static_cast<unsigned>(i));
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].empty()) continue;  // a clock matched on its own
    auto it = index_b.find(a[i]);
    if (it == index_b.end()) {
      *problem = std::string(which) + " pin \"" + a[i] + "\" exists only in netlist A";
      *signal = std::string(which) + " " + a[i];
      return false;
    }
    out->m_names.push_back(a[i]);
    out->m_a.push_back(static_cast<unsigned>(i));
    out->m_b.push_back(it->second);
  }
  // The first loop has recorded the pairs, in A's order; this one only looks for names that A
  // lacks. After a false return *out may hold part of the pairs and must not be used.
  for (const std::string& n : b)
    if (!n.empty() && !index_a.count(n)) {
      *problem = std::string(which) + " pin \"" + n + "\" exists only in netlist B";
      *signal = std::string(which) + " " + n;
      return false;
    }
  return true;
}

// Drives both simulators in lockstep, with 64 independent vectors or streams in each word, one per
// bit. Call setup once and run only if it returned true. The netlists, options and result are held
// by reference and must outlive the object.
class SIM_EQUIV_RUN {
 public:
  SIM_EQUIV_RUN(SIM_NETLIST& a, SIM_NETLIST& b, const SIM_EQUIV_OPTIONS& opt, SIM_EQUIV_RESULT& res)
      : m_a(a), m_b(b), m_opt(opt), m_res(res), m_words(a.words()) {}

  bool setup(std::string* problem);
  void run();

 private:
  // Describes one comparison point for the failure report. m_input_cycle lags m_cycle by one after
  // a falling edge, because the inputs of the previous cycle are still applied there.
  struct STEP {
    unsigned m_cycle;
    const char* m_when;      // null for combinational checks
    unsigned m_input_cycle;  // the cycle whose inputs are applied
  };
  void apply_inputs(unsigned cycle);
  // Drives the clock pins to one level in all streams at once. It changes input words only; the
  // caller has to settle both netlists afterwards. Lone clocks have no entry in m_inputs, hence
  // the two extra loops.
  void set_clocks(bool high) {
    for (size_t k = 0; k < m_inputs.m_names.size(); ++k)
      if (m_is_clock[k]) {
        std::fill_n(m_a.input_words(m_inputs.m_a[k]), m_words, high ? ~0ull : 0);
        std::fill_n(m_b.input_words(m_inputs.m_b[k]), m_words, high ? ~0ull : 0);
      }
    for (unsigned i : m_lone_clocks_a) std::fill_n(m_a.input_words(i), m_words, high ? ~0ull : 0);
    for (unsigned i : m_lone_clocks_b) std::fill_n(m_b.input_words(i), m_words, high ? ~0ull : 0);
  }
  void make_stimulus(uint64_t first_word, unsigned cycles);
  bool compare(const STEP& step);
  void count_unknowns(uint64_t valid_words);
  void write_verdict();
  void report(const std::string& signal, const STEP& step, unsigned w, unsigned bit, int va, int vb);
  // The words of one cycle and input lie next to each other, so apply_inputs can copy them as one
  // run. With 3 data inputs and 16 words, stim(2, 1, 5) is element (2 * 3 + 1) * 16 + 5 = 117.
  uint64_t& stim(unsigned cycle, unsigned input, unsigned w) {
    return m_stim[(size_t(cycle) * m_data.size() + input) * m_words + w];
  }

  SIM_NETLIST& m_a;
  SIM_NETLIST& m_b;
  const SIM_EQUIV_OPTIONS& m_opt;
  SIM_EQUIV_RESULT& m_res;
  // Words per batch, the same in both netlists; it is also the stride of m_stim and the size of
  // m_unknown, so it must not change after setup.
  unsigned m_words;
  SIM_PAIRING m_inputs, m_outputs, m_regs;
  // Runs parallel to the entries of m_inputs, not to the pin indices of either netlist.
  std::vector<bool> m_is_clock;
  std::vector<unsigned> m_data;  // indices into m_inputs of the non-clock inputs
  // Reserved BLIF clock pins of one netlist that the other, having no clock, does not pair.
  std::vector<unsigned> m_lone_clocks_a, m_lone_clocks_b;
  std::vector<uint64_t> m_stim;  // per cycle, data input, word
  std::vector<uint64_t> m_unknown;  // per word: the vectors of this step with a compared signal of A unknown
  bool m_sequential = false;
  bool m_exhaustive = false;
  unsigned m_cycles = 1;
  // Words the whole check needs, over all batches; the last batch may reach past it.
  uint64_t m_total_words = 0;
  uint64_t m_batch_first = 0;
  // The seed here is a placeholder; setup replaces the generator with one seeded from the options.
  SIM_RANDOM m_random{0};
  bool m_failed = false;
};

// Fixes everything run relies on: the pairs, the split into clocks and data, the number of vectors
// and the batch size. The steps build on each other, since clock matching edits the name lists
// before they are checked and paired. On false, *problem holds the reason.
bool SIM_EQUIV_RUN::setup(std::string* problem) {
  std::vector<std::string> ia, ib, oa, ob;
  for (unsigned i = 0; i < m_a.num_inputs(); ++i) ia.push_back(m_a.input_name(i));
  for (unsigned i = 0; i < m_b.num_inputs(); ++i) ib.push_back(m_b.input_name(i));
  for (unsigned i = 0; i < m_a.num_outputs(); ++i) oa.push_back(m_a.output_name(i));
  for (unsigned i = 0; i < m_b.num_outputs(); ++i) ob.push_back(m_b.output_name(i));
  // At most one of the two calls can find a clock, because each needs the reserved name on its own
  // side and absent from the other.
  const std::pair<int, int> clock_b = sim_match_unnamed_clock(m_b, ib, m_a, ia);
  const std::pair<int, int> clock_a = sim_match_unnamed_clock(m_a, ia, m_b, ib);
  if (!sim_unique_names(ia, "input", "A", problem) || !sim_unique_names(ib, "input", "B", problem) ||
      !sim_unique_names(oa, "output", "A", problem) || !sim_unique_names(ob, "output", "B", problem))
    return false;
  if (!sim_pair_names(ia, ib, "input", &m_inputs, problem, &m_res.m_signal) ||
      !sim_pair_names(oa, ob, "output", &m_outputs, problem, &m_res.m_signal))
    return false;
  if (clock_b.first >= 0 && clock_b.second >= 0) {
    m_inputs.m_names.push_back(ia[clock_b.second]);
    m_inputs.m_a.push_back(static_cast<unsigned>(clock_b.second));
    m_inputs.m_b.push_back(static_cast<unsigned>(clock_b.first));
  } else if (clock_b.first >= 0) {
    m_lone_clocks_b.push_back(static_cast<unsigned>(clock_b.first));
  }
  if (clock_a.first >= 0 && clock_a.second >= 0) {
    m_inputs.m_names.push_back(ib[clock_a.second]);
    m_inputs.m_a.push_back(static_cast<unsigned>(clock_a.first));
    m_inputs.m_b.push_back(static_cast<unsigned>(clock_a.second));
  } else if (clock_a.first >= 0) {
    m_lone_clocks_a.push_back(static_cast<unsigned>(clock_a.first));
  }
  if (m_opt.m_compare_registers) {
    for (unsigned i = 0; i < m_a.num_registers(); ++i) {
      const std::string& n = m_a.register_name(i);
      int j = m_b.find_register(n);
      // The lookup in A must lead back to register i itself, so of several registers in A sharing
      // a name at most one is compared.
      if (j < 0 || m_a.find_register(n) != static_cast<int>(i)) continue;
      m_regs.m_names.push_back(n);
      m_regs.m_a.push_back(i);
      m_regs.m_b.push_back(static_cast<unsigned>(j));
    }
  }
  for (size_t k = 0; k < m_inputs.m_names.size(); ++k) {
    // A pin that is a clock in just one netlist is driven as a clock in both, so the two see the
    // same waveform. A list in the options replaces this detection altogether.
    bool clock = m_a.input_is_clock(m_inputs.m_a[k]) || m_b.input_is_clock(m_inputs.m_b[k]);
    if (!m_opt.m_clock_pins.empty())
      clock = std::find(m_opt.m_clock_pins.begin(), m_opt.m_clock_pins.end(), m_inputs.m_names[k]) !=
              m_opt.m_clock_pins.end();
    m_is_clock.push_back(clock);
    if (!clock) m_data.push_back(static_cast<unsigned>(k));
  }
  m_sequential = m_a.is_sequential() || m_b.is_sequential();
  const unsigned n = static_cast<unsigned>(m_data.size());
  // Rounds up to whole words: 10000 vectors need 157 words, which makes 10048 vectors.
  const uint64_t min_words = std::max<uint64_t>(1, (uint64_t(m_opt.m_min_vectors) + 63) / 64);
  if (!m_sequential) {
    // The fixed bound of 40 keeps 2^n within reach of the 64-bit shifts however high the option is
    // set. With 16 inputs the check takes 65536 / 64 = 1024 words; with fewer than 6 the division
    // gives 0 and one word is used.
    m_exhaustive = n <= m_opt.m_exhaustive_limit && n < 40;
    m_total_words = m_exhaustive ? std::max<uint64_t>(1, (uint64_t(1) << n) / 64) : min_words;
  } else {
    m_cycles = std::max(16u, m_opt.m_cycles);
    // With the default 10000 vectors and 24 cycles this gives 417 streams, rounded up below to 7
    // words or 448 streams. With 12 inputs the next lines raise it to 4096 streams, or 64 words,
    // so that each cycle has room for all vectors.
    uint64_t streams = (uint64_t(m_opt.m_min_vectors) + m_cycles - 1) / m_cycles;
    m_exhaustive = n <= 12;
    if (m_exhaustive) streams = std::max<uint64_t>(streams, uint64_t(1) << n);
    m_total_words = std::max<uint64_t>(1, (streams + 63) / 64);
  }
  m_res.m_exhaustive = m_exhaustive;
  m_res.m_sequential = m_sequential;
  m_res.m_num_inputs = static_cast<unsigned>(m_inputs.m_names.size());
  m_res.m_num_outputs = static_cast<unsigned>(m_outputs.m_names.size());
  m_res.m_num_registers_compared = static_cast<unsigned>(m_regs.m_names.size());
  m_random = SIM_RANDOM(m_opt.m_seed);
  // No more words per batch than the whole check needs.
  if (m_total_words < m_words) {
    // Both netlists must get the new width together with m_words, since the copies and comparisons
    // run over m_words words of each. A check of 3 inputs drops from 16 words to 1 this way.
    m_words = static_cast<unsigned>(m_total_words);
    m_a.set_words(m_words);
    m_b.set_words(m_words);
  }
  m_unknown.assign(m_words, 0);
  return true;
}

// Stimulus of one batch of words for every cycle and data input.
void SIM_EQUIV_RUN::make_stimulus(uint64_t first_word, unsigned cycles) {
  const unsigned n = static_cast<unsigned>(m_data.size());
  m_stim.assign(size_t(cycles) * n * m_words, 0);
  if (!m_sequential && m_exhaustive) {
    for (unsigned i = 0; i < n; ++i)
      for (unsigned w = 0; w < m_words; ++w) {
        // Bit b of global word gw stands for vector number gw * 64 + b, and input i receives bit i
        // of that number. Inputs 0 to 5 vary within the word, later ones are constant across it.
        // Word 5, bit 3 is vector 323, with inputs 0, 1, 6 and 8 high.
        const uint64_t gw = first_word + w;
        stim(0, i, w) = i < 6 ? k_var_pattern[i] : (((gw >> (i - 6)) & 1) ? ~0ull : 0);
      }
    return;
  }
  if (m_sequential && m_exhaustive) {
    // Every cycle permutes all 2^n vectors over each block of 2^n streams.
    const uint64_t count = uint64_t(1) << n;
    for (unsigned c = 0; c < cycles; ++c) {
      // An odd multiplier is invertible modulo 2^n, so the mapping below is a permutation; an even
      // one would repeat some vectors and miss others. blk shifts each further block of streams
      // differently, which varies the sequences of vectors across blocks.
      const uint64_t mul = m_random.next() | 1, add = m_random.next(), blk = m_random.next();
      for (unsigned w = 0; w < m_words; ++w)
        for (unsigned b = 0; b < 64; ++b) {
          const uint64_t s = (first_word + w) * 64 + b;
          // For n = 2, mul = 3 and add = 1, streams 0 to 3 get vectors 1, 0, 3 and 2. Unsigned
          // wraparound does no harm, because only the low n bits are kept.
          const uint64_t v = ((s % count) * mul + add + (s / count) * blk) & (count - 1);
          for (unsigned i = 0; i < n; ++i)
            if ((v >> i) & 1) stim(c, i, w) |= uint64_t(1) << b;
        }
    }
    return;
  }
  // The loop order decides which draw lands where, so changing it changes the vectors that a given
  // seed produces.
  for (unsigned c = 0; c < cycles; ++c)
    for (unsigned i = 0; i < n; ++i)
      for (unsigned w = 0; w < m_words; ++w) stim(c, i, w) = m_random.next();
}

// Writes the same stimulus to both netlists, each through its own pin index. Clock pins are left
// as they are, and nothing is evaluated until the caller asks for it.
void SIM_EQUIV_RUN::apply_inputs(unsigned cycle) {
  for (size_t d = 0; d < m_data.size(); ++d) {
    const unsigned k = m_data[d];
    std::copy_n(&stim(cycle, static_cast<unsigned>(d), 0), m_words, m_a.input_words(m_inputs.m_a[k]));
    std::copy_n(&stim(cycle, static_cast<unsigned>(d), 0), m_words, m_b.input_words(m_inputs.m_b[k]));
  }
}

// Records the first difference and builds its message. It reads the failing inputs back from
// m_stim, so it must run before the next batch overwrites them. va and vb are 0 or 1, or -1 for
// unknown.
void SIM_EQUIV_RUN::report(const std::string& signal, const STEP& step, unsigned w, unsigned bit,
                           int va, int vb) {
  m_failed = true;
  m_res.m_equivalent = false;
  m_res.m_signal = signal;
  m_res.m_cycle = step.m_cycle;
  m_res.m_value_a = va;
  m_res.m_value_b = vb;
  auto inputs_at = [&](unsigned c, std::vector<std::pair<std::string, bool>>* out) {
    std::string text;
    unsigned shown = 0;
    for (size_t d = 0; d < m_data.size(); ++d) {
      const bool v = (stim(c, static_cast<unsigned>(d), w) >> bit) & 1;
      const std::string& name = m_inputs.m_names[m_data[d]];
      if (out) out->emplace_back(name, v);
      // The text stops at 64 inputs to stay readable, while the list in *out receives every data
      // input.
      if (shown < 64) {
        text += (shown ? " " : "") + name + "=" + (v ? "1" : "0");
        ++shown;
      }
    }
    if (m_data.size() > shown) text += " ... (" + std::to_string(m_data.size() - shown) + " more)";
    if (m_data.empty()) text = "(no data inputs)";
    return text;
  };
  auto value = [](int v) { return v < 0 ? std::string("unknown") : std::to_string(v); };
  std::ostringstream msg;
  msg << signal << " differs";
  if (step.m_when) msg << " at cycle " << step.m_cycle << " " << step.m_when;
  msg << ": A = " << value(va) << ", B = " << value(vb);
  m_res.m_inputs.clear();
  if (!step.m_when) {
    msg << "; inputs: " << inputs_at(0, &m_res.m_inputs);
  } else {
    msg << "; inputs by cycle from power-up:";
    const unsigned last = step.m_input_cycle;
    // Shows at most the last 32 cycles: if last is 40, the listing covers cycles 9 to 40, with
    // dots for the earlier ones.
    const unsigned first = last > 31 ? last - 31 : 0;
    if (first > 0) msg << " ...";
    for (unsigned c = first; c <= last; ++c)
      msg << (c == first ? " " : " | ") << c << ": " << inputs_at(c, c == last ? &m_res.m_inputs : nullptr);
    std::string clocks;
    for (size_t k = 0; k < m_inputs.m_names.size(); ++k)
      if (m_is_clock[k]) clocks += (clocks.empty() ? "" : " ") + m_inputs.m_names[k];
    if (!clocks.empty()) msg << "; clock pins: " << clocks;
  }
  m_res.m_message = msg.str();
}

// Compares outputs (and registers). False after a difference.
bool SIM_EQUIV_RUN::compare(const STEP& step) {
  // A null unknown mask means that no bit of the signal is unknown.
  auto check = [&](const uint64_t* va, const uint64_t* xa, const uint64_t* vb, const uint64_t* xb,
                   const std::string& signal) {
    for (unsigned w = 0; w < m_words; ++w) {
      if (xa) m_unknown[w] |= xa[w];
      const uint64_t ka = xa ? ~xa[w] : ~0ull;
      const uint64_t ub = xb ? xb[w] : 0;
      // A bit differs where A is known and B is either unknown or of another value. Take A = 0110
      // with unknown 0100, and B = 0000 with unknown 1000: the result is 1010. Bit 2 is excused by
      // A, bit 3 fails because B is unknown, and bit 1, the lowest, is reported as A = 1, B = 0.
      const uint64_t diff = ka & (ub | (va[w] ^ vb[w]));
      if (!diff) continue;
      const unsigned bit = static_cast<unsigned>(std::countr_zero(diff));
      const int a = static_cast<int>((va[w] >> bit) & 1);
      const int b = ((ub >> bit) & 1) ? -1 : static_cast<int>((vb[w] >> bit) & 1);
      report(signal, step, w, bit, a, b);
      return false;
    }
    return true;
  };
  // Outputs are checked before registers, so when both differ at a step the report names an
  // output.
  for (size_t k = 0; k < m_outputs.m_names.size(); ++k) {
    const unsigned ia = m_outputs.m_a[k], ib = m_outputs.m_b[k];
    if (!check(m_a.output_words(ia), m_a.output_unknown(ia), m_b.output_words(ib),
               m_b.output_unknown(ib), "output \"" + m_outputs.m_names[k] + "\""))
      return false;
  }
  for (size_t k = 0; k < m_regs.m_names.size(); ++k) {
    const unsigned ia = m_regs.m_a[k], ib = m_regs.m_b[k];
    if (!check(m_a.register_words(ia), m_a.register_unknown(ia), m_b.register_words(ib),
               m_b.register_unknown(ib), "register \"" + m_regs.m_names[k] + "\""))
      return false;
  }
  return true;
}

// Adds the vectors of the current step (or cycle) with an unknown in A to the count and clears them.
// Only the first valid_words words hold vectors of the check; with fewer than six data inputs an
// exhaustive word repeats its first 2^n vectors.
void SIM_EQUIV_RUN::count_unknowns(uint64_t valid_words) {
  uint64_t keep = ~0ull;
  // Three inputs give 2^3 = 8 distinct vectors, so keep is 0xFF. The test for fewer than 6 inputs
  // also avoids a shift by 64, which C++ leaves undefined.
  if (!m_sequential && m_exhaustive && m_data.size() < 6) keep = (uint64_t(1) << (uint64_t(1) << m_data.size())) - 1;
  for (unsigned w = 0; w < m_words; ++w) {
    // compare ORs the masks of all signals and steps into m_unknown, so a vector counts once
    // however many signals were unknown on it.
    if (w < valid_words) m_res.m_unknown_vectors += static_cast<uint64_t>(std::popcount(m_unknown[w] & keep));
    m_unknown[w] = 0;
  }
}

// Works through the batches and stops at the first difference, where report has already filled in
// the result. m_equivalent is set only after the last batch has passed.
void SIM_EQUIV_RUN::run() {
  for (m_batch_first = 0; m_batch_first < m_total_words && !m_failed; m_batch_first += m_words) {
    make_stimulus(m_batch_first, m_cycles);
    // For 157 words in batches of 16, the last batch starts at word 144 and only 13 of its words
    // count. The other 3 are still simulated and compared, but stay out of the totals.
    const uint64_t valid = std::min<uint64_t>(m_words, m_total_words - m_batch_first);
    m_res.m_vectors += valid * 64 * m_cycles;
    if (!m_sequential) {
      apply_inputs(0);
      m_a.evaluate();
      m_b.evaluate();
      if (!compare(STEP{0, nullptr, 0})) return;
      count_unknowns(valid);
      continue;
    }
    for (unsigned c = 0; c < m_cycles; ++c) {
      if (c == 0) {
        // Cycle 0 has no falling edge: its inputs and low clocks are in place before the reset,
        // and the first comparison looks at the state that reset leaves.
        apply_inputs(0);
        set_clocks(false);
        m_a.reset();
        m_b.reset();
        if (!compare(STEP{0, "after power-up", 0})) return;
      } else {
        // The clocks fall while the previous inputs still hold, so a difference seen here comes
        // from the edge and not from new data. This is why the step names c - 1 as its input
        // cycle.
        set_clocks(false);
        m_a.settle();
        m_b.settle();
        if (!compare(STEP{c, "after the falling clock edge", c - 1})) return;
        // Data changes only while the clocks are low and is settled before they rise, so no input
        // changes together with a clock edge.
        apply_inputs(c);
        m_a.settle();
        m_b.settle();
        if (!compare(STEP{c, "before the rising clock edge", c})) return;
      }
      set_clocks(true);
      m_a.settle();
      m_b.settle();
      if (!compare(STEP{c, "after the rising clock edge", c})) return;
      count_unknowns(valid);
    }
  }
  // With fewer than 6 inputs the single word repeats its vectors: 3 inputs were counted as 64 and
  // are corrected to 8 here, before the verdict quotes the number.
  if (m_res.m_exhaustive && !m_sequential) m_res.m_vectors = std::min<uint64_t>(m_res.m_vectors, uint64_t(1) << m_data.size());
  m_res.m_equivalent = true;
  write_verdict();
}

// The verdict of a check without a difference. Only an exhaustive combinational check proves
// equivalence; the others say on how many vectors the netlists agreed.
void SIM_EQUIV_RUN::write_verdict() {
  std::ostringstream msg;
  const uint64_t v = m_res.m_vectors;
  if (!m_sequential && m_exhaustive) {
    msg << "equivalent (exhaustive): all " << v << " input vectors";
  } else if (!m_sequential) {
    msg << "equal on " << v << " random vectors (not a proof of equivalence)";
  } else {
    msg << "equal on " << v << " vectors (not a proof of equivalence): " << m_total_words * 64 << " streams of "
        << m_cycles << " cycles from power-up" << (m_exhaustive ? ", every input vector at every cycle" : ", random inputs");
  }
  msg << "; " << m_res.m_num_inputs << (m_res.m_num_inputs == 1 ? " input, " : " inputs, ") << m_res.m_num_outputs
      << (m_res.m_num_outputs == 1 ? " output" : " outputs");
  if (m_opt.m_compare_registers)
    msg << ", " << m_res.m_num_registers_compared << (m_res.m_num_registers_compared == 1 ? " register" : " registers");
  // The count is mentioned whenever A can have unknowns, even if it is 0, since it tells how much
  // of the comparison was left open.
  if (m_a.has_unknowns()) {
    const uint64_t x = m_res.m_unknown_vectors;
    msg << "; " << x << (x == 1 ? " vector" : " vectors") << " had an X in netlist A (any value of B accepted there)";
  }
  m_res.m_message = msg.str();
}

}  // namespace

// Builds both simulators at the same width, then sets up and runs the check. Simulator errors and
// pin mismatches come back as m_error with a message instead of as exceptions.
SIM_EQUIV_RESULT sim_check_equivalence(const CDB_SGATE_NETLIST& a, const CDB_SGATE_NETLIST& b,
                                       const SIM_EQUIV_OPTIONS& opt) {
  SIM_EQUIV_RESULT res;
  // Words per batch: up to 16, fewer for very large netlists to bound the memory.
  const unsigned nodes = std::max(a.get_node_count(), b.get_node_count());
  // The product of nodes and words stays near 2^22 at most: up to 262144 nodes get 16 words, a
  // million nodes get 4, and beyond 4194304 nodes the quotient is 0 and one word remains. The
  // inner max prevents a division by zero for an empty netlist.
  const unsigned words = std::max(1u, std::min(16u, (1u << 22) / std::max(1u, nodes)));
  std::unique_ptr<SIM_NETLIST> sa, sb;
  // Tracks which netlist is under construction, so that the handler can name the one that threw.
  const char* side = "A";
  try {
    // The extra argument is given for A alone, in line with the rule that only the reference reads
    // its don't-care buffers as unknown.
    sa = std::make_unique<SIM_NETLIST>(a, words, true);
    side = "B";
    sb = std::make_unique<SIM_NETLIST>(b, words);
  } catch (const SIM_NETLIST_ERROR& e) {
    res.m_error = true;
    res.m_message = std::string("netlist ") + side + " cannot be simulated: " + e.what();
    return res;
  }
  SIM_EQUIV_RUN probe(*sa, *sb, opt, res);
  std::string problem;
  if (!probe.setup(&problem)) {
    res.m_error = true;
    res.m_message = problem;
    return res;
  }
  try {
    probe.run();
  } catch (const SIM_NETLIST_ERROR& e) {
    // Clears counts and flags left by the interrupted run, so that an error never carries partial
    // results.
    res = SIM_EQUIV_RESULT();
    res.m_error = true;
    res.m_message = std::string("simulation failed: ") + e.what();
  }
  return res;
}

SIM_EQUIV_VERDICT sim_equiv_files(const std::string& file_a, const std::string& file_b,
                                  const SIM_NETLIST_READER& read) {
  SIM_EQUIV_VERDICT v;
  std::unique_ptr<CDB_SGATE_NETLIST> a, b;
  try {
    // An empty reader selects the default file format. A reader must throw on failure and not
    // return null, because both pointers are dereferenced below.
    if (read) {
      a = read(file_a);
      b = read(file_b);
    } else {
      a = cdb_read_netlist_file(file_a);
      b = cdb_read_netlist_file(file_b);
    }
  } catch (const std::exception& e) {
    v.m_result.m_error = true;
    v.m_result.m_message = e.what();
    v.m_text = "error: " + v.m_result.m_message + "\n";
    v.m_exit_code = 2;
    return v;
  }
  // Runs with the default options, so registers are not compared here.
  v.m_result = sim_check_equivalence(*a, *b);
  const SIM_EQUIV_RESULT& r = v.m_result;
  // The error flag has to be tested first: an error also leaves m_equivalent false and would
  // otherwise be printed as a difference with exit code 1.
  if (r.m_error) {
    v.m_text = "error: " + r.m_message + "\n";
    v.m_exit_code = 2;
    return v;
  }
  v.m_text = "A: " + file_a + "\nB: " + file_b + "\n";
  if (r.m_equivalent) {
    v.m_text += r.m_message + "\n";
    v.m_exit_code = 0;
  } else {
    v.m_text += "not equivalent: " + r.m_message + "\n";
    v.m_exit_code = 1;
  }
  return v;
}

// Error text goes to out as well, so a caller tells the outcomes apart by the returned code.
int sim_equiv_command(const std::string& file_a, const std::string& file_b, std::ostream& out,
                      const SIM_NETLIST_READER& read) {
  const SIM_EQUIV_VERDICT v = sim_equiv_files(file_a, file_b, read);
  out << v.m_text;
  return v.m_exit_code;
}
