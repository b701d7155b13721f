#include "html/layout/constraint_solver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace kiwi;

TEST(constraint_solver, strengths_and_errors) {
  Variable x;
  {
    // Required equalities that contradict: the second is refused and the
    // solver keeps the first.
    Solver s;
    s.addConstraint(Expression(x) == 10.0);
    try {
      s.addConstraint(Expression(x) == 20.0);
      ADD_FAILURE() << "x = 20 was accepted";
    } catch (const UnsatisfiableConstraint& e) {
      EXPECT_STREQ(e.what(), "The constraint can not be satisfied.");
    }
    s.updateVariables();
    EXPECT_DOUBLE_EQ(x.value(), 10.0);
    // Still usable: a weak preference that cannot win changes nothing.
    s.addConstraint((Expression(x) == 30.0) | 1.0);
    s.updateVariables();
    EXPECT_DOUBLE_EQ(x.value(), 10.0);
  }
  {
    Solver s;
    s.addConstraint((Expression(x) == 10.0) | 1.0);
    s.addConstraint((Expression(x) == 20.0) | 2.0);
    s.updateVariables();
    EXPECT_DOUBLE_EQ(x.value(), 20.0);
  }
  {
    Solver s;
    s.addConstraint((Expression(x) >= 0.0) | 1.0);
    s.addConstraint(Expression(x) <= -5.0);
    s.updateVariables();
    EXPECT_DOUBLE_EQ(x.value(), -5.0);
  }
  {
    Solver s;
    EXPECT_THROW(s.addEditVariable(x, strength::required), BadRequiredStrength);
    EXPECT_THROW(s.addEditVariable(x, 5e9), BadRequiredStrength);
    try {
      s.addEditVariable(x, 2e9);
      ADD_FAILURE() << "a strength above required was accepted";
    } catch (const BadRequiredStrength& e) {
      EXPECT_STREQ(e.what(), "A required strength cannot be used in this context.");
    }
    x.setValue(7.0);
    s.addEditVariable(x, 1.0);
    s.updateVariables();
    EXPECT_DOUBLE_EQ(x.value(), 0.0);  // pulled toward 0
  }
}

TEST(constraint_solver, dummy_rows_and_untouched_variables) {
  Variable x, y;
  Solver s;
  s.addConstraint(Expression(x) == 3.0);
  // x - x + 5 = 0 leaves only the dummy and the constant 5.
  EXPECT_THROW(s.addConstraint(Expression(x) - Expression(x) + 5.0 == 0.0), UnsatisfiableConstraint);
  s.addConstraint(Expression(x) - Expression(x) == 0.0);  // accepted, its dummy basic
  y.setValue(42.0);
  // A coefficient of 1e-9 is dropped when the row is made: y never gets a
  // symbol and keeps its value.
  s.addConstraint(Expression(Term(y, 1e-9)) + Expression(x) == 3.0);
  s.updateVariables();
  EXPECT_DOUBLE_EQ(x.value(), 3.0);
  EXPECT_DOUBLE_EQ(y.value(), 42.0);
  // A known variable that is not basic reads 0.
  Variable z;
  z.setValue(9.0);
  s.addConstraint((Expression(z) >= 0.0) | 1.0);
  s.updateVariables();
  EXPECT_DOUBLE_EQ(z.value(), 0.0);
}

TEST(constraint_solver, strengths_clip_and_expressions_reduce) {
  Variable x;
  Constraint c = (Expression(x) + Expression(x) * 2.0 + 1.0 == 0.0) | 5e9;
  EXPECT_DOUBLE_EQ(c.strength(), strength::required);
  EXPECT_DOUBLE_EQ(Constraint(c, -3.0).strength(), 0.0);
  ASSERT_EQ(c.expression().terms.size(), 1u);
  EXPECT_DOUBLE_EQ(c.expression().terms[0].coefficient, 3.0);
  EXPECT_DOUBLE_EQ(c.expression().constant, 1.0);
}

// Where the optimum is not unique the variables' order decides it, and that
// order is the order the variables were made in, wherever their data lies:
// `later` is made after `earlier`, in memory a freed handle left below it.
TEST(constraint_solver, ties_go_to_the_variable_made_first) {
  auto scratch = std::make_unique<Variable>();
  Variable earlier;
  scratch.reset();
  Variable later;
  for (bool later_first : {false, true}) {
    SCOPED_TRACE(later_first ? "later written first" : "earlier written first");
    Solver s;
    Expression sum = later_first ? Expression(later) + Expression(earlier) : Expression(earlier) + Expression(later);
    s.addConstraint(sum == 10.0);
    s.updateVariables();
    EXPECT_DOUBLE_EQ(earlier.value(), 10.0);  // the row is solved for the first made
    EXPECT_DOUBLE_EQ(later.value(), 0.0);
  }
  Constraint c = Expression(later) * 2.0 + Expression(earlier) == 0.0;
  ASSERT_EQ(c.expression().terms.size(), 2u);
  EXPECT_TRUE(c.expression().terms[0].variable.same(earlier));
}

// The weighted optimum is found when values are read: constraints added
// after a read move it, and a refusal among unread adds leaves the others.
TEST(constraint_solver, values_follow_every_add_before_the_read) {
  Variable x, y;
  Solver s;
  s.addEditVariable(x, 1.0);
  s.addConstraint((Expression(x) >= 10.0) | 2.0);
  s.updateVariables();
  EXPECT_NEAR(x.value(), 10.0, 1e-9);
  s.addConstraint(Expression(x) <= 4.0);
  s.addConstraint(Expression(y) == Expression(x) + 1.0);
  EXPECT_NEAR(x.value(), 10.0, 1e-9);  // nothing written before the read
  s.updateVariables();
  EXPECT_NEAR(x.value(), 4.0, 1e-9);
  EXPECT_NEAR(y.value(), 5.0, 1e-9);
  s.updateVariables();  // a second read changes nothing
  EXPECT_NEAR(x.value(), 4.0, 1e-9);

  Variable a, b;
  Solver t;
  t.addEditVariable(a, 1.0);
  t.addEditVariable(b, 1.0);
  t.addConstraint(Expression(a) + Expression(b) == 100.0);
  t.addConstraint((Expression(a) >= 70.0) | 2.0);
  t.addConstraint(Expression(a) <= 60.0);
  EXPECT_THROW(t.addConstraint(Expression(a) >= 80.0), UnsatisfiableConstraint);
  t.updateVariables();
  EXPECT_NEAR(a.value(), 60.0, 1e-9);
  EXPECT_NEAR(b.value(), 40.0, 1e-9);
}

// A row keeps the list of its cells between reads: every change to the
// cells must show in the next row it is read into.
TEST(constraint_solver, a_row_read_again_after_a_change_gives_its_new_cells) {
  auto cells_of = [](const Row& r) {
    std::vector<std::pair<uint32_t, double>> out;
    for (uint32_t id : r.cell_ids()) out.emplace_back(id, r.coefficientFor(id));
    return out;
  };
  using cells = std::vector<std::pair<uint32_t, double>>;
  auto read = [&](const Row& from) {
    Row into;
    into.insert(from, 1.0);
    EXPECT_EQ(into.constant(), from.constant());
    return cells_of(into);
  };
  Row a(1.0);
  a.insert(3, 2.0);
  a.insert(1, 1.0);
  EXPECT_EQ(read(a), (cells{{1, 1.0}, {3, 2.0}}));
  a.insert(5, 4.0);
  a.insert(1, -1.0);  // cancels
  EXPECT_EQ(read(a), (cells{{3, 2.0}, {5, 4.0}}));
  Row b;
  b.insert(3, 1e-9 - 2.0);
  a.insert(b, 1.0);  // cancels within the near-zero margin
  EXPECT_EQ(read(a), (cells{{5, 4.0}}));
  a.insert(3, 2.0);
  a.solveFor(3);  // 3 = -0.5 - 2 x5
  EXPECT_EQ(read(a), (cells{{5, -2.0}}));
  a.reverseSign();
  EXPECT_EQ(read(a), (cells{{5, 2.0}}));
  a.solveFor(7, 5);  // 5 = -0.25 + 0.5 x7
  EXPECT_EQ(read(a), (cells{{7, 0.5}}));
  a.remove(7);
  EXPECT_EQ(read(a), cells{});
}

// A solver knows the variables and constraints it met first by a mark in
// their data and the others by lookup: both ways a constraint added again
// counts once, and a refused one is refused again.
TEST(constraint_solver, variables_and_constraints_shared_between_solvers) {
  Variable x, y;
  const Constraint prefer_ten = (Expression(x) == 10.0) | 1.0;
  const Constraint prefer_zero = (Expression(x) == 0.0) | 1.5;
  Solver first, second;
  for (Solver* s : {&first, &second}) {
    SCOPED_TRACE(s == &first ? "first solver" : "second solver");
    s->addConstraint(prefer_ten);
    s->addConstraint(prefer_zero);
    s->addConstraint(prefer_ten);  // twice would weigh 2 and win
    s->updateVariables();
    EXPECT_NEAR(x.value(), 0.0, 1e-9);
  }
  const Constraint at_three = Expression(y) == 3.0;
  const Constraint at_four = Expression(y) == 4.0;
  for (Solver* s : {&second, &first}) {
    SCOPED_TRACE(s == &first ? "first solver" : "second solver");
    s->addConstraint(at_three);
    EXPECT_THROW(s->addConstraint(at_four), UnsatisfiableConstraint);
    EXPECT_THROW(s->addConstraint(at_four), UnsatisfiableConstraint);
    s->updateVariables();
    EXPECT_NEAR(y.value(), 3.0, 1e-9);
  }
  Solver third;  // x is known to the first two only
  third.addConstraint(Expression(x) + Expression(y) == 9.0);
  third.addConstraint(Expression(y) == 2.0);
  third.updateVariables();
  EXPECT_NEAR(x.value(), 7.0, 1e-9);
  first.updateVariables();
  EXPECT_NEAR(x.value(), 0.0, 1e-9);
}

// A row's block moves as the row widens, a copy gets a block of its own
// (with the cell list, if listed), and blocks given back are used again.
TEST(constraint_solver, rows_keep_their_cells_through_growth_copies_and_moves) {
  auto cells_of = [](const Row& r) {
    std::vector<std::pair<uint32_t, double>> out;
    for (uint32_t id : r.cell_ids()) out.emplace_back(id, r.coefficientFor(id));
    return out;
  };
  std::vector<std::pair<uint32_t, double>> expected;
  Row a(2.0);
  for (uint32_t id = 1; id < 700; id += 7) {  // through several block sizes
    a.insert(id, double(id) / 4);
    expected.emplace_back(id, double(id) / 4);
    if (id % 5 == 0) {
      EXPECT_EQ(cells_of(a), expected) << "at " << id;
    }
  }
  for (bool listed : {false, true}) {
    SCOPED_TRACE(listed ? "listed before the copy" : "not listed before the copy");
    Row source = a;
    source.insert(3, 1.0);  // not listed now
    if (listed) source.cell_ids();
    Row copy = source;
    source.insert(3, -1.0);
    source.insert(1, 5.0);
    source.remove(8);
    auto with_three = expected;
    with_three.insert(with_three.begin() + 1, {3, 1.0});
    EXPECT_EQ(cells_of(copy), with_three);
    EXPECT_EQ(copy.constant(), 2.0);
    Row moved = std::move(copy);
    EXPECT_EQ(cells_of(moved), with_three);
    moved = Row(7.0);  // its block goes back, and the next rows use it
    EXPECT_EQ(moved.constant(), 7.0);
    EXPECT_TRUE(moved.cell_ids().empty());
    Row fresh;
    fresh.insert(a, -1.0);
    fresh.insert(a, 1.0);
    EXPECT_TRUE(fresh.cell_ids().empty());
    EXPECT_EQ(fresh.coefficientFor(8), 0.0);
  }
}

// Tracks sharing a width as the grid builds them: two flex tracks (1 and
// 2 units) and a fixed one, summing to 300.
TEST(constraint_solver, flex_tracks_share_the_rest) {
  Variable u, a, b, c;
  Solver s;
  s.addEditVariable(u, 1.0);
  for (const Variable* v : {&a, &b, &c}) s.addEditVariable(*v, 1.0);
  s.addConstraint((Expression(a) >= 0.0) | 0.9);
  s.addConstraint((Expression(u) * 1000.0 == Expression(a)) | 0.6);
  s.addConstraint((Expression(b) >= 0.0) | 0.9);
  s.addConstraint((Expression(u) * 2000.0 == Expression(b)) | 0.6);
  s.addConstraint((Expression(c) == 60.0) | 0.96);
  s.addConstraint(Expression(a) + Expression(b) + Expression(c) == 300.0);
  s.updateVariables();
  EXPECT_NEAR(a.value(), 80.0, 1e-6);
  EXPECT_NEAR(b.value(), 160.0, 1e-6);
  EXPECT_NEAR(c.value(), 60.0, 1e-6);
}

TEST(constraint_solver, a_refused_constraint_leaves_no_trace) {
  // a + b = 100 and a <= 60 make b at least 40: a >= 80 is refused, and
  // then b <= 30 must be refused too (folding the first refusal into the
  // rows as if it held accepted it and gave b = 40).
  Variable a, b;
  Solver s;
  s.addEditVariable(a, 1.0);
  s.addEditVariable(b, 1.0);
  s.addConstraint(Expression(a) + Expression(b) == 100.0);
  s.addConstraint(Expression(a) <= 60.0);
  EXPECT_THROW(s.addConstraint(Expression(a) >= 80.0), UnsatisfiableConstraint);
  EXPECT_THROW(s.addConstraint(Expression(b) <= 30.0), UnsatisfiableConstraint);
  s.addConstraint(Expression(b) <= 45.0);
  s.updateVariables();
  EXPECT_NEAR(a.value() + b.value(), 100.0, 1e-9);
  EXPECT_LE(a.value(), 60.0 + 1e-9);
  EXPECT_GE(b.value(), 40.0 - 1e-9);
  EXPECT_LE(b.value(), 45.0 + 1e-9);
}

// More rows than one word of the row index holds, a refused constraint
// whose row slot is used again, and pivots through all of them: a chain
// v0 >= 10, v(i) >= v(i-1) + 1 with every variable pulled toward 0 rests
// at v(i) = 10 + i, until a stronger preference lifts the last one.
TEST(constraint_solver, a_system_of_many_rows_stays_in_step) {
  constexpr int count = 150;
  std::vector<Variable> v(count);
  Solver s;
  for (int i = 0; i < count; ++i) {
    s.addEditVariable(v[size_t(i)], 1.0);
    if (i == 0)
      s.addConstraint(Expression(v[0]) >= 10.0);
    else
      s.addConstraint(Expression(v[size_t(i)]) - Expression(v[size_t(i - 1)]) >= 1.0);
    if (i == 60) {
      EXPECT_THROW(s.addConstraint(Expression(v[50]) <= 20.0), UnsatisfiableConstraint);
      s.updateVariables();
      EXPECT_NEAR(v[50].value(), 60.0, 1e-9);
    }
  }
  s.addConstraint((Expression(v[count - 1]) == 500.0) | 2.0);
  s.addConstraint(Expression(v[count - 1]) - Expression(v[count - 2]) <= 400.0);
  s.updateVariables();
  for (int i = 0; i + 1 < count; ++i) EXPECT_NEAR(v[size_t(i)].value(), 10.0 + i, 1e-9) << "v" << i;
  EXPECT_NEAR(v[count - 1].value(), 500.0, 1e-9);
}

// Random systems solved by the reference solver (tools/solver-vectors):
// each edit and constraint is accepted or refused the same way, and the
// values are the same, or, where the optimum is not unique, another
// optimum: required constraints hold and the weighted violations cost the
// same.
namespace oracle {

struct row {
  kiwi::RelationalOperator op = kiwi::OP_EQ;
  double strength = 0, constant = 0;
  std::vector<std::pair<double, int>> terms;
  bool edit = false;
  bool accepted = false;
};

double violation(const row& r, const std::vector<double>& values) {
  double e = r.constant;
  for (auto [coef, i] : r.terms) e += coef * values[size_t(i)];
  if (r.op == kiwi::OP_EQ) return std::fabs(e);
  return r.op == kiwi::OP_LE ? std::max(0.0, e) : std::max(0.0, -e);
}

double cost(const std::vector<row>& rows, const std::vector<double>& values) {
  double sum = 0;
  for (const row& r : rows)
    if (r.accepted && r.strength < kiwi::strength::required) sum += r.strength * violation(r, values);
  return sum;
}

}  // namespace oracle

TEST(constraint_solver, agrees_with_the_reference_solver) {
  std::ifstream in(std::string(VORLIX_LAYOUT_GOLDEN_DIR) + "/../solver_vectors.txt");
  ASSERT_TRUE(in.good());
  std::string line;
  int systems = 0, same_values = 0;
  std::unique_ptr<Solver> solver;
  std::vector<Variable> vars;
  std::vector<oracle::row> rows;
  std::string outcome;
  bool refused = false;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "system") {
      int n = 0;
      words >> n;
      solver = std::make_unique<Solver>();
      vars.clear();
      for (int i = 0; i < n; ++i) vars.emplace_back();  // each its own variable
      rows.clear();
      refused = false;
      ++systems;
    } else if (kind == "edit") {
      oracle::row r;
      int i = 0;
      words >> i >> r.strength;
      r.edit = true;
      r.terms.push_back({1.0, i});
      outcome = "ok";
      try {
        solver->addEditVariable(vars[size_t(i)], r.strength);
      } catch (const BadRequiredStrength&) {
        outcome = "bad-strength";
      }
      r.accepted = outcome == "ok";
      rows.push_back(r);
    } else if (kind == "constraint") {
      oracle::row r;
      std::string op;
      words >> op >> r.strength >> r.constant;
      r.op = op == "<=" ? kiwi::OP_LE : op == ">=" ? kiwi::OP_GE : kiwi::OP_EQ;
      Expression e(r.constant);
      double coef = 0;
      int i = 0;
      while (words >> coef >> i) {
        r.terms.push_back({coef, i});
        e = e + Expression(vars[size_t(i)]) * coef;
      }
      outcome = "ok";
      try {
        solver->addConstraint(Constraint(e, r.op, r.strength));
      } catch (const UnsatisfiableConstraint&) {
        outcome = "unsatisfiable";
      }
      r.accepted = outcome == "ok";
      rows.push_back(r);
    } else if (kind == "result") {
      std::string expected;
      words >> expected;
      SCOPED_TRACE("system " + std::to_string(systems));
      // After a refused constraint the reference solver keeps it folded
      // into its rows as if it held, so its later answers may break what it
      // accepted before: from there on only the required constraints this
      // solver accepted are checked, against its own values.
      if (!refused) {
        EXPECT_EQ(outcome, expected);
      }
      refused = refused || expected == "unsatisfiable" || outcome == "unsatisfiable";
    } else if (kind == "values") {
      SCOPED_TRACE("system " + std::to_string(systems));
      solver->updateVariables();
      std::vector<double> ours, theirs;
      for (const Variable& v : vars) ours.push_back(v.value());
      double x = 0;
      while (words >> x) theirs.push_back(x);
      ASSERT_EQ(ours.size(), theirs.size());
      bool same = true;
      for (size_t k = 0; k < ours.size(); ++k) same = same && std::fabs(ours[k] - theirs[k]) < 1e-6;
      if (same) {
        ++same_values;
        continue;
      }
      for (const oracle::row& r : rows) {
        if (r.accepted && r.strength >= kiwi::strength::required) {
          EXPECT_LT(oracle::violation(r, ours), 1e-6);
        }
      }
      if (refused) continue;
      EXPECT_NEAR(oracle::cost(rows, ours), oracle::cost(rows, theirs), 1e-6 * (1 + oracle::cost(rows, theirs)));
    }
  }
  EXPECT_GT(systems, 100);
  EXPECT_GT(same_values, systems / 2);
}

}  // namespace
