#include "html/layout/constraint_solver.h"

#include <algorithm>
#include <cmath>

namespace kiwi {

namespace {

bool near_zero(double value) { return std::fabs(value) < 1.0e-8; }

// Terms of one variable added into one term, in the variables' order; the
// constant kept.
Expression reduce(const Expression& e) {
  std::map<Variable, double> sums;
  for (const Term& t : e.terms) sums[t.variable] += t.coefficient;
  std::vector<Term> terms;
  terms.reserve(sums.size());
  for (const auto& [variable, coefficient] : sums) terms.emplace_back(variable, coefficient);
  return Expression(std::move(terms), e.constant);
}

}  // namespace

double strength::clip(double value) { return std::clamp(value, 0.0, required); }

Constraint::Constraint(const Expression& e, RelationalOperator op, double s)
    : data_(std::make_shared<const data>(data{reduce(e), op, strength::clip(s)})) {}

Constraint::Constraint(const Constraint& other, double s)
    : data_(std::make_shared<const data>(data{other.expression(), other.op(), strength::clip(s)})) {}

Expression operator+(const Expression& a, const Expression& b) {
  Expression out(a.terms, a.constant + b.constant);
  out.terms.insert(out.terms.end(), b.terms.begin(), b.terms.end());
  return out;
}

Expression operator*(const Expression& e, double k) {
  Expression out(e.terms, e.constant * k);
  for (Term& t : out.terms) t.coefficient *= k;
  return out;
}

Expression operator*(double k, const Expression& e) { return e * k; }
Expression operator-(const Expression& e) { return e * -1.0; }
Expression operator-(const Expression& a, const Expression& b) { return a + (-b); }
Constraint operator==(const Expression& a, const Expression& b) { return Constraint(a - b, OP_EQ); }
Constraint operator<=(const Expression& a, const Expression& b) { return Constraint(a - b, OP_LE); }
Constraint operator>=(const Expression& a, const Expression& b) { return Constraint(a - b, OP_GE); }
Constraint operator|(const Constraint& c, double s) { return Constraint(c, s); }

// ---------------------------------------------------------------------------
// Rows

std::vector<Row::Cell>::iterator Row::find(const Symbol& s) {
  auto it = std::lower_bound(cells_.begin(), cells_.end(), s,
                             [](const Cell& c, const Symbol& key) { return c.first.id < key.id; });
  return it;
}

void Row::insert(const Symbol& s, double coefficient) {
  auto it = find(s);
  if (it != cells_.end() && it->first.id == s.id) {
    it->second += coefficient;
    if (near_zero(it->second)) {
      cells_.erase(it);
      unmark(s.id);
    }
  } else if (!near_zero(coefficient)) {
    cells_.insert(it, Cell(s, coefficient));
    mark(s.id);
  }
}

void Row::insert(const Row& other, double coefficient) {
  constant_ += other.constant_ * coefficient;
  // A merge of two id-ordered lists: each cell of `other` adds into ours.
  // The scratch list keeps its capacity from merge to merge.
  static thread_local std::vector<Cell> merged;
  merged.clear();
  merged.reserve(cells_.size() + other.cells_.size());
  auto a = cells_.begin();
  for (const Cell& c : other.cells_) {
    while (a != cells_.end() && a->first.id < c.first.id) merged.push_back(*a++);
    double value = c.second * coefficient;
    const bool had = a != cells_.end() && a->first.id == c.first.id;
    if (had) value += (a++)->second;
    if (!near_zero(value)) {
      merged.emplace_back(c.first, value);
      if (!had) mark(c.first.id);
    } else if (had) {
      unmark(c.first.id);
    }
  }
  merged.insert(merged.end(), a, cells_.end());
  cells_.swap(merged);
}

void Row::remove(const Symbol& s) {
  if (!contains(s)) return;
  cells_.erase(find(s));
  unmark(s.id);
}

void Row::reverseSign() {
  constant_ = -constant_;
  for (Cell& c : cells_) c.second = -c.second;
}

void Row::solveFor(const Symbol& s) {
  auto it = find(s);
  const double k = -1.0 / it->second;
  cells_.erase(it);
  unmark(s.id);
  constant_ *= k;
  for (Cell& c : cells_) c.second *= k;
}

void Row::solveFor(const Symbol& lhs, const Symbol& rhs) {
  insert(lhs, -1.0);
  solveFor(rhs);
}

double Row::coefficientFor(const Symbol& s) const {
  if (!contains(s)) return 0.0;
  return std::lower_bound(cells_.begin(), cells_.end(), s,
                          [](const Cell& c, const Symbol& key) { return c.first.id < key.id; })
      ->second;
}

void Row::substitute(const Symbol& s, const Row& row) {
  if (!contains(s)) return;
  auto it = find(s);
  const double k = it->second;
  cells_.erase(it);
  unmark(s.id);
  insert(row, k);
}

// ---------------------------------------------------------------------------
// The basic rows

Solver::RowMap::iterator Solver::RowMap::lower_bound(const Symbol& s) {
  return std::lower_bound(entries_.begin(), entries_.end(), s,
                          [](const Entry& e, const Symbol& key) { return e.first.id < key.id; });
}

Solver::RowMap::iterator Solver::RowMap::find(const Symbol& s) {
  auto it = lower_bound(s);
  return it != entries_.end() && it->first.id == s.id ? it : entries_.end();
}

void Solver::RowMap::set(const Symbol& s, std::unique_ptr<Row> row) {
  auto it = lower_bound(s);
  if (it != entries_.end() && it->first.id == s.id)
    it->second = std::move(row);
  else
    entries_.emplace(it, s, std::move(row));
}

// ---------------------------------------------------------------------------
// Solver

Solver::Solver() : objective_(std::make_unique<Row>()) {}
Solver::~Solver() = default;

Symbol Solver::symbol_of(const Variable& v) {
  auto it = variables_.find(v);
  if (it != variables_.end()) return it->second;
  Symbol s = make_symbol(Symbol::External);
  variables_.emplace(v, s);
  return s;
}

std::unique_ptr<Row> Solver::create_row(const Constraint& constraint, Tag& tag) {
  const Expression& e = constraint.expression();
  auto row = std::make_unique<Row>(e.constant);
  for (const Term& t : e.terms) {
    if (near_zero(t.coefficient)) continue;
    Symbol s = symbol_of(t.variable);
    auto basic = rows_.find(s);
    if (basic != rows_.end())
      row->insert(*basic->second, t.coefficient);
    else
      row->insert(s, t.coefficient);
  }
  const double s = constraint.strength();
  switch (constraint.op()) {
    case OP_LE:
    case OP_GE: {
      const double k = constraint.op() == OP_LE ? 1.0 : -1.0;
      tag.marker = make_symbol(Symbol::Slack);
      row->insert(tag.marker, k);
      if (s < strength::required) {
        tag.other = make_symbol(Symbol::Error);
        row->insert(tag.other, -k);
        objective_->insert(tag.other, s);
      }
      break;
    }
    case OP_EQ:
      if (s < strength::required) {
        tag.marker = make_symbol(Symbol::Error);  // plus: the smaller id
        tag.other = make_symbol(Symbol::Error);   // minus
        row->insert(tag.marker, -1.0);
        row->insert(tag.other, 1.0);
        objective_->insert(tag.marker, s);
        objective_->insert(tag.other, s);
      } else {
        tag.marker = make_symbol(Symbol::Dummy);
        row->insert(tag.marker, 1.0);
      }
      break;
  }
  if (row->constant() < 0.0) row->reverseSign();
  return row;
}

Symbol Solver::choose_subject(const Row& row, const Tag& tag) {
  for (const auto& c : row.cells())
    if (c.first.type == Symbol::External) return c.first;
  for (const Symbol& s : {tag.marker, tag.other})
    if ((s.type == Symbol::Slack || s.type == Symbol::Error) && row.coefficientFor(s) < 0.0) return s;
  return Symbol();
}

void Solver::addConstraint(const Constraint& constraint) {
  if (constraint.is_null() || constraints_.count(constraint)) return;
  Tag tag;
  std::unique_ptr<Row> row = create_row(constraint, tag);
  Symbol subject = choose_subject(*row, tag);
  if (subject.type == Symbol::Invalid &&
      std::all_of(row->cells().begin(), row->cells().end(),
                  [](const Row::Cell& c) { return c.first.type == Symbol::Dummy; })) {
    if (!near_zero(row->constant())) throw UnsatisfiableConstraint(constraint);
    subject = tag.marker;
  }
  if (subject.type == Symbol::Invalid) {
    if (!add_with_artificial_variable(*row)) throw UnsatisfiableConstraint(constraint);
  } else {
    row->solveFor(subject);
    substitute(subject, *row);
    rows_.set(subject, std::move(row));
  }
  constraints_.emplace(constraint, tag);
  optimize(*objective_);
}

bool Solver::add_with_artificial_variable(const Row& row) {
  const Symbol art = make_symbol(Symbol::Slack);
  rows_.set(art, std::make_unique<Row>(row));
  artificial_ = std::make_unique<Row>(row);
  optimize(*artificial_);
  const bool success = near_zero(artificial_->constant());
  artificial_.reset();
  auto it = rows_.find(art);
  if (it != rows_.end()) {
    std::unique_ptr<Row> basic = std::move(it->second);
    rows_.erase(it);
    if (basic->cells().empty()) return success;
    Symbol entering;
    for (const auto& c : basic->cells()) {
      if (c.first.type == Symbol::Slack || c.first.type == Symbol::Error) {
        entering = c.first;
        break;
      }
    }
    if (entering.type == Symbol::Invalid) return false;
    basic->solveFor(art, entering);
    substitute(entering, *basic);
    rows_.set(entering, std::move(basic));
  }
  for (auto& [symbol, r] : rows_) r->remove(art);
  objective_->remove(art);
  return success;
}

void Solver::substitute(const Symbol& symbol, const Row& row) {
  for (auto& [basic, r] : rows_) r->substitute(symbol, row);
  objective_->substitute(symbol, row);
  if (artificial_) artificial_->substitute(symbol, row);
}

void Solver::optimize(const Row& objective) {
  for (;;) {
    Symbol entering;
    for (const auto& c : objective.cells()) {
      if (c.first.type != Symbol::Dummy && c.second < 0.0) {
        entering = c.first;
        break;
      }
    }
    if (entering.type == Symbol::Invalid) return;
    auto leaving = rows_.end();
    double best = 0.0;
    for (auto it = rows_.begin(); it != rows_.end(); ++it) {
      if (it->first.type == Symbol::External) continue;
      const double k = it->second->coefficientFor(entering);
      if (k < 0.0) {
        const double ratio = -it->second->constant() / k;
        if (leaving == rows_.end() || ratio < best) {
          best = ratio;
          leaving = it;
        }
      }
    }
    if (leaving == rows_.end()) throw InternalSolverError("The objective is unbounded.");
    const Symbol left = leaving->first;
    std::unique_ptr<Row> row = std::move(leaving->second);
    rows_.erase(leaving);
    row->solveFor(left, entering);
    substitute(entering, *row);
    rows_.set(entering, std::move(row));
  }
}

void Solver::addEditVariable(const Variable& variable, double s) {
  s = strength::clip(s);
  if (s == strength::required) throw BadRequiredStrength();
  Constraint c(Expression(variable), OP_EQ, s);
  addConstraint(c);
  edits_[variable] = EditInfo{constraints_[c], c, 0.0};
}

void Solver::updateVariables() {
  for (auto& [variable, symbol] : variables_) {
    auto it = rows_.find(symbol);
    variable.setValue(it != rows_.end() ? it->second->constant() : 0.0);
  }
}

}  // namespace kiwi
