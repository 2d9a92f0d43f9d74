// Timing-driven LUT resynthesis: the sum-of-products cover of a function interval with its cache,
// the division of an expanded function into LUTs, the acceptance test and the solution records.
#include <algorithm>

#include "cdb_sgate_sys.h"
#include "msg_internal_error.h"
#include "opt_fsyn_resyn.h"

// Splits an expanded function into LUTs and decides whether the result is worth keeping. The
// function is held as an interval, lower to upper, and whatever lies between the two bounds may be
// used; cover picks such a function and counts its cubes and literals. divide repeatedly takes a
// divisor from find_divisor and lets apply_division rewrite the interval with a new variable for
// it, until the cover fits one LUT. accept_solution then compares timing and area with the current
// solution, and record_solution stores divisors and final cover as LUT records.
BDD_WBDD OPT_FSYN_RESYN::cover(const BDD_WBDD& lower, const BDD_WBDD& upper, int32_t* cubes, int32_t* literals) {
  ++m_cache_lookups;
  // The hash only picks the bucket. Both bounds are compared below, so a collision costs a new
  // computation and cannot give a wrong cover.
  const uint32_t h = (lower.node_index() * 97u) ^ upper.node_index();
  RESYN_COVER_ENTRY& entry = m_cover_cache->entries[h % RESYN_COVER_CACHE_SIZE];
  if (entry.lower == lower && entry.upper == upper) {
    ++m_cache_hits;
    *cubes = entry.cubes;
    *literals = entry.literals;
    return entry.cover;
  }
  BDD_WBDD result;
  int32_t a = 0, b = 0;
  if (lower.is_false()) {
    result = m_bdd_mgr->false_bdd();
  } else if (upper.is_true()) {
    // The constant true is one cube without literals, while the constant false above has no cubes
    // at all.
    result = m_bdd_mgr->true_bdd();
    a = 1;
  } else {
    const int ll = lower.level(), ul = upper.level();
    // Splits on the variable nearest the top of either bound. A bound that does not start with it
    // serves unchanged as both of its cofactors. As long as lower lies within upper, neither bound
    // is constant here.
    const int var = ll <= ul ? lower.variable() : upper.variable();
    const bool split_l = ll <= ul, split_u = ul <= ll;
    const BDD_WBDD l0 = split_l ? lower.low_child() : lower, l1 = split_l ? lower.high_child() : lower;
    const BDD_WBDD u0 = split_u ? upper.low_child() : upper, u1 = split_u ? upper.high_child() : upper;
    const BDD_WBDD lsh = l0 | l1;
    const BDD_WBDD ush = u0 & u1;
    // Tests whether lsh lies within ush, in which case some function in the interval does not need
    // the variable. With lower = x & y and upper = y, splitting on x gives y for both, so the
    // cover is y with one literal.
    if ((lsh | ush) == ush) {
      result = cover(lsh, ush, &a, &b);
    } else {
      int32_t a0 = 0, b0 = 0, a1 = 0, b1 = 0;
      const BDD_WBDD c0 = cover(l0, u0, &a0, &b0);
      const BDD_WBDD c1 = cover(l1, u1, &a1, &b1);
      result = m_bdd_mgr->ithvar(var).Ite(c1, c0);
      a = a0 + a1;
      // The cubes of a half need a literal of the variable unless they also hold in the other
      // half. With c0 = y | z and c1 = y, the cube y needs none: !x y, !x z and y make 2 + 1 + 2 =
      // 5 literals.
      const BDD_WBDD both = c0 | c1;
      if (both == c0)
        b = b0 + b1 + a0;
      else if (both == c1)
        b = b0 + b1 + a1;
      else
        b = b0 + b1 + a0 + a1;
    }
  }
  // The recursion may have refilled the bucket: look it up again.
  RESYN_COVER_ENTRY& slot = m_cover_cache->entries[h % RESYN_COVER_CACHE_SIZE];
  slot.lower = lower;
  slot.upper = upper;
  slot.cover = result;
  slot.cubes = a;
  slot.literals = b;
  *cubes = a;
  *literals = b;
  return result;
}

// The result is capped at 1.0, which is also the value for a constant function without support.
double OPT_FSYN_RESYN::min_sr(const BDD_WBDD& f) {
  double least = 1.0;
  std::vector<int> support;
  f.build_support(support);
  for (int v : support) least = std::min(least, m_vars[static_cast<size_t>(v)]->sr);
  return least;
}

// Tells how many literals are saved if d becomes variable n, without changing any state. Input
// combinations where the new variable differs from d cannot occur, so they leave lower and join
// upper. For a & b & c with d = a & b the cover shrinks to y & c, a gain of 3 - 2 = 1. The gain
// can be negative.
int32_t OPT_FSYN_RESYN::division_gain(const BDD_WBDD& d, int32_t* support_size) {
  const int n = static_cast<int>(m_vars.size());
  const BDD_WBDD y = m_bdd_mgr->ithvar(n);
  const BDD_WBDD eq = m_bdd_mgr->nithvar(n) ^ d;
  const BDD_WBDD ne = y ^ d;
  const BDD_WBDD lower = m_div_data->lower & eq;
  const BDD_WBDD upper = m_div_data->upper | ne;
  int32_t cubes = 0, literals = 0;
  const BDD_WBDD c = cover(lower, upper, &cubes, &literals);
  if (support_size) *support_size = c.support_size();
  return m_div_data->literals - literals;
}

// Commits a divisor. It uses index n = m_vars.size(), so the caller has to push the matching
// variable before the next divisor is tried.
void OPT_FSYN_RESYN::apply_division(const BDD_WBDD& d) {
  const int n = static_cast<int>(m_vars.size());
  const BDD_WBDD y = m_bdd_mgr->ithvar(n);
  const BDD_WBDD eq = m_bdd_mgr->nithvar(n) ^ d;
  const BDD_WBDD ne = y ^ d;
  BDD_WBDD lower = m_div_data->lower & eq;
  BDD_WBDD upper = m_div_data->upper | ne;
  for (int v : m_div_data->support) {
    const BDD_WBDD x = m_bdd_mgr->ithvar(v);
    // A variable can go if the interval is still not empty without it. Each removal narrows the
    // bounds for the variables after it, so the result depends on the order of the support.
    const BDD_WBDD le = lower.Exist(x);
    const BDD_WBDD ua = upper.ForAll(x);
    if ((le | ua) == ua) {
      lower = le;
      upper = ua;
    }
  }
  int32_t cubes = 0;
  m_div_data->cover = cover(lower, upper, &cubes, &m_div_data->literals);
  m_div_data->support.clear();
  m_div_data->cover.build_support(m_div_data->support);
  // Large bounds would slow down every later gain computation. The cover lies within both, so it
  // can replace them at the price of the remaining freedom.
  if (lower.size() < 256 && upper.size() < 256) {
    m_div_data->lower = lower;
    m_div_data->upper = upper;
  } else {
    fsyn_debug(100, "div. resetting don't cares.");
    m_div_data->lower = m_div_data->cover;
    m_div_data->upper = m_div_data->cover;
  }
}

namespace {
// The four candidates from a function and a variable: the two cofactors, their OR and AND.
void candidates(const BDD_WBDD& cur, const BDD_WBDD& x, BDD_WBDD out[4]) {
  // For a single variable Constrain gives the plain cofactor, so none of the four results depends
  // on x. Each step of the searches below therefore loses a variable, and they come to an end.
  const BDD_WBDD p = cur.Constrain(x);
  const BDD_WBDD q = cur.Constrain(!x);
  out[0] = p;
  out[1] = q;
  out[2] = q | p;
  out[3] = q & p;
}
}  // namespace

// Starts from the whole cover and removes one variable at a time, each time keeping the candidate
// with the best weighted gain, until the support fits a LUT. If no candidate saves a literal, the
// gain stays 0 and divide gives up.
BDD_WBDD OPT_FSYN_RESYN::find_divisor(int32_t* gain) {
  *gain = 0;
  BDD_WBDD cur = m_div_data->cover;
  for (;;) {
    std::vector<int> support;
    cur.build_support(support);
    if (static_cast<int32_t>(support.size()) <= m_num_data_ports) return refine_divisor(cur, gain);
    BDD_WBDD best = cur;
    long long score = 0;
    const double cap = m_weight_window * m_stage_sr;
    for (int v : support) {
      int32_t w = m_weight_base;
      if (cap > 0.0) {
        // Removing a critical variable from the divisor weighs more, because it then stays closer
        // to the root. With cap = 0.2, a variable 0.05 above the base gets 0.75 of the range on
        // top of the base weight, and one 0.2 or more above gets the base weight only.
        const double d = std::clamp(m_vars[static_cast<size_t>(v)]->sr - m_sr_to_base, 0.0, cap);
        w += static_cast<int32_t>((cap - d) / cap * m_weight_range);
      }
      BDD_WBDD cand[4];
      candidates(cur, m_bdd_mgr->ithvar(v), cand);
      for (const BDD_WBDD& c : cand) {
        const long long s = static_cast<long long>(division_gain(c)) * w;
        if (s > score) {
          score = s;
          best = c;
        }
      }
    }
    if (score < 1) return cur;
    cur = best;
  }
}

// Removes further variables from a divisor that already fits, the most critical first. *gain
// remains that of the divisor passed in.
BDD_WBDD OPT_FSYN_RESYN::refine_divisor(const BDD_WBDD& divisor, int32_t* gain) {
  int32_t s0 = 0;
  *gain = division_gain(divisor, &s0);
  const bool over = s0 > m_div_data->lut_size;
  BDD_WBDD cur = divisor;
  for (;;) {
    BDD_WBDD best = cur;
    double best_sr = 1.01;
    std::vector<int> support;
    cur.build_support(support);
    for (int v : support) {
      const double s = std::min(m_vars[static_cast<size_t>(v)]->sr, 1.0);
      if (s >= best_sr) continue;
      BDD_WBDD cand[4];
      candidates(cur, m_bdd_mgr->ithvar(v), cand);
      for (const BDD_WBDD& c : cand) {
        int32_t size = 0;
        const int32_t g = division_gain(c, &size);
        // While the remaining cover is too large for one LUT, a smaller divisor must not save
        // fewer literals. Once it fits, it is enough that it keeps fitting.
        const bool qualifies = over ? g >= *gain : size <= m_div_data->lut_size;
        if (qualifies) {
          best = c;
          best_sr = s;
          break;
        }
      }
    }
    if (best == cur) return cur;
    cur = best;
  }
}

// Estimates how many more divisors are needed. Each one replaces k variables by one, so it takes
// away k - 1: with k = 4, a LUT size of 4 and 10 variables, e = 3 and the result is 2, as in 10,
// 7, 4. k must be above 1.
int OPT_FSYN_RESYN::division_levels(int vars, int k, int lut_size) {
  const int e = vars - k - lut_size + 1;
  return e <= 0 ? 1 : 1 + (e + e % (k - 1)) / (k - 1);
}

bool OPT_FSYN_RESYN::divide() {
  int32_t cubes = 0;
  m_div_data->cover = cover(m_div_data->lower, m_div_data->upper, &cubes, &m_div_data->literals);
  m_div_data->support.clear();
  m_div_data->cover.build_support(m_div_data->support);
  double m = min_sr(m_div_data->cover);
  const int k = m_num_data_ports;
  for (int i = 1;; ++i) {
    const int vars = static_cast<int>(m_div_data->support.size());
    fsyn_debug(100, "div. iteration %d, literals %d, vars %d, bdd vars %d.", i, m_div_data->literals, vars,
               static_cast<int>(m_vars.size()));
    if (vars <= m_div_data->lut_size) return true;
    if (m_vars.size() >= 98) {
      fsyn_debug(100, "div. out of bdd variables.");
      return false;
    }
    const int levels = division_levels(vars, k, m_div_data->lut_size);
    // i - 1 divisors exist already and about levels more will follow. If that many LUTs could not
    // pass the acceptance test even at the best known ratio bound m, the search stops early.
    if (!is_improvement(levels - 1 + i, m, false)) {
      fsyn_debug(100, "div. early cutoff.");
      return false;
    }
    int32_t gain = 0;
    const BDD_WBDD d = find_divisor(&gain);
    if (gain == 0) {
      fsyn_debug(100, "div. cannot find divisor.");
      return false;
    }
    fsyn_debug(100, "div. divisor cost %d.", gain);
    apply_division(d);
    auto* v = new RESYN_VAR();
    v->index = static_cast<int32_t>(m_vars.size());
    // For a divisor, bdd holds the function to build, whereas get_var stores the variable itself
    // there. The divisor is one LUT further on than its worst input, hence the subtracted stage.
    v->bdd = d;
    v->sr = min_sr(d) - m_stage_sr;
    v->fanouts = 1;
    m_vars.push_back(v);
    m = std::min(m, v->sr);
  }
}

bool OPT_FSYN_RESYN::is_improvement(int32_t n, double sr, bool report) {
  if (m_num_bounds <= 0) MSG_INTERNAL_ERROR::report("m_num_bounds > 0", "OPT", __FILE__, __LINE__);
  // Net change in LUTs: expanded nodes disappear unless they had to be duplicated, and n new ones
  // come in. With 4 expanded, 1 of them duplicated, and n = 2, the result is -1.
  const int32_t extra = m_num_duplicated - m_num_expanded + n;
  if (extra > m_area_thresholds[m_num_bounds - 1]) return false;
  const double new_area = n + 1 + m_area_before;
  const double old_sr = m_cur_soln->sr, old_area = m_cur_soln->area;
  // A gain in timing counts only above the noise margin. It then needs one bound whose threshold
  // lies above the old ratio and whose area allowance covers the extra LUTs.
  if (sr > old_sr + m_noise_sr) {
    for (int32_t b = 0; b < m_num_bounds; ++b)
      if (m_sr_thresholds[b] > old_sr && m_area_thresholds[b] + 0.01 > extra) {
        if (report)
          fsyn_debug(100, "(speed mode) improved timing %.3f -> %.3f, area %.3f -> %.3f", old_sr, sr, old_area, new_area);
        return true;
      }
    return false;
  }
  // Without a real gain in timing, a smaller area is enough, provided the ratio falls by less than
  // the noise margin.
  if (sr > old_sr - m_noise_sr && old_area - 0.01 > new_area) {
    if (report)
      fsyn_debug(100, "(speed mode) improved area %.3f -> %.3f, timing %.3f -> %.3f", old_area, new_area, old_sr, sr);
    return true;
  }
  return false;
}

bool OPT_FSYN_RESYN::accept_solution() {
  int32_t n = 0;
  for (RESYN_VAR* v : m_vars)
    if (!v->oterm) ++n;
  const double sr = min_sr(m_div_data->cover);
  if (!is_improvement(n, sr, true)) return false;
  record_solution(n, sr);
  return true;
}

void OPT_FSYN_RESYN::record_solution(int32_t n, double sr) {
  RESYN_SOLN* s = m_cur_soln;
  s->area = n + m_area_before + 1.0;
  s->sr = sr;
  s->inputs.clear();
  s->luts.clear();
  s->cuts_path = false;
  // Signals are numbered during expansion and divisors only afterwards, so the position of a
  // signal in s->inputs equals its variable number. The LUT records depend on this.
  for (RESYN_VAR* v : m_vars) {
    if (!v->oterm) continue;
    s->inputs.push_back({v->oterm, 0, v->in_support});
    if (!v->expanded && !v->in_support) {
      s->cuts_path = true;
      fsyn_debug(100, "cutting path from %s", v->oterm->get_string_hpath().c_str());
    }
  }
  auto add_lut = [&](const BDD_WBDD& f) {
    RESYN_SOLN_LUT lut;
    std::vector<int> support;
    f.build_support(support);
    lut.inputs.assign(support.begin(), support.end());
    lut_mask_of(f, lut.inputs, 0, &lut.mask, 0);
    s->luts.push_back(std::move(lut));
  };
  // A divisor can use only variables that existed when it was found, so creation order puts each
  // LUT after the ones it reads. The root comes last.
  for (RESYN_VAR* v : m_vars)
    if (!v->oterm) add_lut(v->bdd);
  add_lut(m_div_data->cover);
}

void OPT_FSYN_RESYN::lut_mask_of(const BDD_WBDD& f, const std::vector<int32_t>& inputs, int depth, uint64_t* mask,
                                 uint64_t m) {
  if (depth >= m_num_data_ports) {
    if (f.is_true()) *mask |= uint64_t{1} << m;
    return;
  }
  // Input number depth selects bit depth of the row m, and an input that f does not test leaves
  // both halves equal. The inputs must be in the order of the BDD's levels. With k = 4 and f the
  // AND of inputs 0 and 1, rows 3, 7, 11 and 15 are set, giving the mask 0x8888.
  BDD_WBDD f0 = f, f1 = f;
  if (!f.is_constant() && depth < static_cast<int>(inputs.size()) && f.variable() == inputs[static_cast<size_t>(depth)]) {
    f0 = f.low_child();
    f1 = f.high_child();
  }
  lut_mask_of(f0, inputs, depth + 1, mask, m);
  lut_mask_of(f1, inputs, depth + 1, mask, m + (uint64_t{1} << depth));
}
