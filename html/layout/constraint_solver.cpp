#include "html/layout/constraint_solver.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace kiwi {

namespace {

bool near_zero(double value) { return std::fabs(value) < 1.0e-8; }

// Terms of one variable added into one term, in the variables' order; the
// constant kept. Each sum adds its terms in their order in `e`.
Expression reduce(const Expression& e) {
  const auto before = [](const Term& x, const Term& y) { return x.variable.id() < y.variable.id(); };
  // Terms already in order, each variable once (one term, or a sum written
  // in the variables' order): nothing to merge.
  if (std::adjacent_find(e.terms.begin(), e.terms.end(),
                         [&](const Term& x, const Term& y) { return !before(x, y); }) == e.terms.end()) {
    Expression out(e.terms, e.constant);
    for (Term& t : out.terms) t.coefficient = 0.0 + t.coefficient;
    return out;
  }
  std::vector<Term> terms(e.terms);
  std::stable_sort(terms.begin(), terms.end(), before);
  std::vector<Term> out;
  out.reserve(terms.size());
  for (const Term& t : terms) {
    if (!out.empty() && out.back().variable.same(t.variable))
      out.back().coefficient += t.coefficient;
    else
      out.emplace_back(t.variable, 0.0 + t.coefficient);
  }
  return Expression(std::move(out), e.constant);
}

std::atomic<uint64_t> next_variable_id{1};

}  // namespace

double strength::clip(double value) { return std::clamp(value, 0.0, required); }

Variable::Variable() : data_(std::make_shared<data>(data{0.0, next_variable_id.fetch_add(1, std::memory_order_relaxed)})) {}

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

void Row::insert(uint64_t id, double coefficient) {
  widen(id + 1);
  double& cell = cells_[id];
  cell += coefficient;
  if (near_zero(cell)) cell = 0.0;
  ids_current_ = false;
}

void Row::insert(const Row& other, double coefficient) {
  const std::vector<uint32_t>& ids = other.cell_ids();
  constant_ += other.constant_ * coefficient;
  widen(other.cells_.size());
  double* cells = cells_.data();
  const double* from = other.cells_.data();
  for (uint32_t id : ids) {
    const double value = cells[id] + from[id] * coefficient;
    cells[id] = near_zero(value) ? 0.0 : value;
  }
  ids_current_ = false;
}

const std::vector<uint32_t>& Row::cell_ids() const {
  if (ids_current_) return ids_;
  // Written without a branch per cell: whether a cell is present follows
  // no pattern a predictor could learn.
  ids_.resize(cells_.size());
  uint32_t* ids = ids_.data();
  size_t n = 0;
  for (size_t id = 0; id < cells_.size(); ++id) {
    ids[n] = uint32_t(id);
    n += cells_[id] != 0.0;
  }
  ids_.resize(n);
  ids_current_ = true;
  return ids_;
}

// The cells stay the same, so does their list; a listed row changes only
// its listed cells.
void Row::reverseSign() {
  constant_ = -constant_;
  if (ids_current_) {
    for (uint32_t id : ids_) cells_[id] = -cells_[id];
  } else {
    for (double& c : cells_) c = -c;
  }
}

void Row::solveFor(uint64_t id) {
  const double k = -1.0 / cells_[id];
  cells_[id] = 0.0;
  constant_ *= k;
  if (!ids_current_) {
    for (double& c : cells_) c *= k;
    return;
  }
  // Only the listed cells hold a value; the list loses `id` and any cell
  // the scaling took to 0.
  size_t n = 0;
  for (uint32_t cell : ids_) {
    const double c = cells_[cell] * k;
    cells_[cell] = c;
    ids_[n] = cell;
    n += c != 0.0;
  }
  ids_.resize(n);
}

void Row::solveFor(uint64_t lhs, uint64_t rhs) {
  insert(lhs, -1.0);
  solveFor(rhs);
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
  auto it = variables_.find(v.id());
  if (it != variables_.end()) return it->second.second;
  Symbol s = make_symbol(Symbol::External);
  variables_.emplace(v.id(), std::make_pair(v, s));
  return s;
}

std::unique_ptr<Row> Solver::create_row(const Constraint& constraint, Tag& tag) {
  const Expression& e = constraint.expression();
  auto row = std::make_unique<Row>(e.constant);
  // Every symbol made so far and the few this constraint adds: the row
  // then widens without moving until later constraints add more.
  row->reserve(next_id_ + 8);
  for (const Term& t : e.terms) {
    if (near_zero(t.coefficient)) continue;
    Symbol s = symbol_of(t.variable);
    auto basic = rows_.find(s);
    if (basic != rows_.end())
      row->insert(*basic->second, t.coefficient);
    else
      row->insert(s.id, t.coefficient);
  }
  const double s = constraint.strength();
  switch (constraint.op()) {
    case OP_LE:
    case OP_GE: {
      const double k = constraint.op() == OP_LE ? 1.0 : -1.0;
      tag.marker = make_symbol(Symbol::Slack);
      row->insert(tag.marker.id, k);
      if (s < strength::required) {
        tag.other = make_symbol(Symbol::Error);
        row->insert(tag.other.id, -k);
        objective_->insert(tag.other.id, s);
      }
      break;
    }
    case OP_EQ:
      if (s < strength::required) {
        tag.marker = make_symbol(Symbol::Error);  // plus: the smaller id
        tag.other = make_symbol(Symbol::Error);   // minus
        row->insert(tag.marker.id, -1.0);
        row->insert(tag.other.id, 1.0);
        objective_->insert(tag.marker.id, s);
        objective_->insert(tag.other.id, s);
      } else {
        tag.marker = make_symbol(Symbol::Dummy);
        row->insert(tag.marker.id, 1.0);
      }
      break;
  }
  if (row->constant() < 0.0) row->reverseSign();
  return row;
}

Symbol Solver::choose_subject(const Row& row, const Tag& tag) const {
  for (uint32_t id : row.cell_ids())
    if (type_of(id) == Symbol::External) return Symbol{id, Symbol::External};
  for (const Symbol& s : {tag.marker, tag.other})
    if ((s.type == Symbol::Slack || s.type == Symbol::Error) && row.coefficientFor(s.id) < 0.0) return s;
  return Symbol();
}

void Solver::addConstraint(const Constraint& constraint) {
  if (constraint.is_null() || constraints_.count(constraint)) return;
  Tag tag;
  std::unique_ptr<Row> row = create_row(constraint, tag);
  Symbol subject = choose_subject(*row, tag);
  if (subject.type == Symbol::Invalid) {
    const std::vector<uint32_t>& ids = row->cell_ids();
    const bool only_dummies =
        std::all_of(ids.begin(), ids.end(), [&](uint32_t id) { return type_of(id) == Symbol::Dummy; });
    if (only_dummies) {
      if (!near_zero(row->constant())) throw UnsatisfiableConstraint(constraint);
      subject = tag.marker;
    }
  }
  if (subject.type == Symbol::Invalid) {
    if (!add_with_artificial_variable(*row)) throw UnsatisfiableConstraint(constraint);
  } else {
    row->solveFor(subject.id);
    substitute(subject, *row);
    rows_.set(subject, std::move(row));
  }
  constraints_.emplace(constraint, tag);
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
    // A failed pass leaves the artificial symbol basic with a residual
    // above 0: its row goes, and with it the refused constraint. Pivoting
    // it out would fold the constraint into the rows as if it held, and
    // later values could break required constraints accepted before.
    if (!success) return false;
    Symbol entering;
    const bool empty = basic->cell_ids().empty();
    for (uint32_t id : basic->cell_ids()) {
      const Symbol::Type type = type_of(id);
      if (type == Symbol::Slack || type == Symbol::Error) {
        entering = Symbol{id, type};
        break;
      }
    }
    if (empty) return success;
    if (entering.type == Symbol::Invalid) return false;
    basic->solveFor(art.id, entering.id);
    substitute(entering, *basic);
    rows_.set(entering, std::move(basic));
  }
  for (auto& [symbol, r] : rows_) r->remove(art.id);
  objective_->remove(art.id);
  return success;
}

// Only rows with a cell for the symbol change; the pivot row's cells are
// listed once for all of them.
void Solver::substitute(const Symbol& symbol, const Row& row) {
  auto substitute_in = [&](Row& r) {
    const double k = r.coefficientFor(symbol.id);
    if (k == 0.0) return;
    r.remove(symbol.id);
    r.insert(row, k);
  };
  for (auto& [basic, r] : rows_) substitute_in(*r);
  substitute_in(*objective_);
  if (artificial_) substitute_in(*artificial_);
}

void Solver::optimize(const Row& objective) {
  for (;;) {
    Symbol entering;
    for (uint64_t id = 1; id < objective.width(); ++id) {
      if (objective.coefficientFor(id) < 0.0 && type_of(id) != Symbol::Dummy) {
        entering = Symbol{id, type_of(id)};
        break;
      }
    }
    if (entering.type == Symbol::Invalid) return;
    auto leaving = rows_.end();
    double best = 0.0;
    for (auto it = rows_.begin(); it != rows_.end(); ++it) {
      if (it->first.type == Symbol::External) continue;
      const double k = it->second->coefficientFor(entering.id);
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
    row->solveFor(left.id, entering.id);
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
  optimize(*objective_);
  for (auto& [id, entry] : variables_) {
    auto it = rows_.find(entry.second);
    entry.first.setValue(it != rows_.end() ? it->second->constant() : 0.0);
  }
}

}  // namespace kiwi
