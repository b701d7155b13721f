#pragma once
// An incremental simplex solver for linear equalities and inequalities over
// real variables, each constraint with a strength: required constraints
// must hold, the others are met as far as possible, a violation costing its
// strength per unit. Constraints and edit variables can be added, never
// removed; the grid builds one solver per track axis and solve.
//
// The solver is the one place of the layout engine that throws: its three
// error classes, which the grid catches.

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kiwi {

namespace strength {
constexpr double required = 1.001001e9;
// Strengths outside 0 .. required are clipped.
double clip(double value);
}  // namespace strength

// A shared handle to a variable's value; handles to the same data are the
// same variable, ordered by that identity.
class Variable {
 public:
  Variable() : data_(std::make_shared<double>(0.0)) {}
  double value() const { return *data_; }
  void setValue(double v) const { *data_ = v; }
  bool same(const Variable& other) const { return data_ == other.data_; }
  bool operator<(const Variable& other) const { return data_.get() < other.data_.get(); }

 private:
  std::shared_ptr<double> data_;
};

struct Term {
  Variable variable;
  double coefficient = 1.0;
  Term(const Variable& v, double c = 1.0) : variable(v), coefficient(c) {}
};

struct Expression {
  std::vector<Term> terms;
  double constant = 0.0;
  Expression(double c = 0.0) : constant(c) {}
  Expression(const Term& t) : terms{t} {}
  Expression(const Variable& v) : terms{Term(v)} {}
  Expression(std::vector<Term> t, double c) : terms(std::move(t)), constant(c) {}
};

enum RelationalOperator { OP_LE = 0, OP_GE = 1, OP_EQ = 2 };

// A shared handle to a constraint: its expression (terms of one variable
// added together, in the variables' order) compared with 0, and its
// strength.
class Constraint {
 public:
  Constraint() = default;
  Constraint(const Expression& e, RelationalOperator op, double strength = strength::required);
  // The same expression and operator with another strength.
  Constraint(const Constraint& other, double strength);

  const Expression& expression() const { return data_->expression; }
  RelationalOperator op() const { return data_->op; }
  double strength() const { return data_->strength; }
  bool is_null() const { return !data_; }
  bool operator<(const Constraint& other) const { return data_.get() < other.data_.get(); }

 private:
  struct data {
    Expression expression;
    RelationalOperator op;
    double strength;
  };
  std::shared_ptr<const data> data_;
};

// Building expressions and constraints (a number on either side makes a
// required constraint; `|` gives it another strength).
Expression operator+(const Expression& a, const Expression& b);
Expression operator*(const Expression& e, double k);
Expression operator*(double k, const Expression& e);
Expression operator-(const Expression& e);
Expression operator-(const Expression& a, const Expression& b);
Constraint operator==(const Expression& a, const Expression& b);
Constraint operator<=(const Expression& a, const Expression& b);
Constraint operator>=(const Expression& a, const Expression& b);
Constraint operator|(const Constraint& c, double strength);

class UnsatisfiableConstraint : public std::exception {
 public:
  explicit UnsatisfiableConstraint(Constraint c) : constraint_(std::move(c)) {}
  const char* what() const noexcept override { return "The constraint can not be satisfied."; }
  const Constraint& constraint() const { return constraint_; }

 private:
  Constraint constraint_;
};

class BadRequiredStrength : public std::exception {
 public:
  const char* what() const noexcept override { return "A required strength cannot be used in this context."; }
};

class InternalSolverError : public std::exception {
 public:
  explicit InternalSolverError(const char* message) : message_(message) {}
  const char* what() const noexcept override { return message_; }

 private:
  const char* message_;
};

struct Symbol {
  enum Type : uint8_t { Invalid = 0, External = 1, Slack = 2, Error = 3, Dummy = 4 };
  uint64_t id = 0;
  Type type = Invalid;
  bool operator<(const Symbol& other) const { return id < other.id; }
  bool operator==(const Symbol& other) const { return id == other.id; }
};

// basic symbol = constant + sum of coefficient x symbol over the cells,
// cells ordered by symbol id. Coefficients near zero are dropped at once.
class Row {
 public:
  using Cell = std::pair<Symbol, double>;
  explicit Row(double constant = 0.0) : constant_(constant) {}

  const std::vector<Cell>& cells() const { return cells_; }
  double constant() const { return constant_; }
  void add(double value) { constant_ += value; }
  void insert(const Symbol& s, double coefficient);
  void insert(const Row& other, double coefficient);
  void remove(const Symbol& s);
  void reverseSign();
  void solveFor(const Symbol& s);
  void solveFor(const Symbol& lhs, const Symbol& rhs);
  double coefficientFor(const Symbol& s) const;
  void substitute(const Symbol& s, const Row& row);
  // Whether the row has a cell for `s`, without searching: one bit per
  // symbol id. Most rows lack the symbol a pivot substitutes.
  bool contains(const Symbol& s) const {
    const uint64_t word = s.id >> 6;
    return word < bits_.size() && (bits_[word] >> (s.id & 63)) & 1;
  }

 private:
  std::vector<Cell>::iterator find(const Symbol& s);
  void mark(uint64_t id) {
    const uint64_t word = id >> 6;
    if (word >= bits_.size()) bits_.resize(word + 1, 0);
    bits_[word] |= uint64_t(1) << (id & 63);
  }
  void unmark(uint64_t id) { bits_[id >> 6] &= ~(uint64_t(1) << (id & 63)); }

  std::vector<Cell> cells_;
  std::vector<uint64_t> bits_;
  double constant_;
};

class Solver {
 public:
  Solver();
  ~Solver();
  Solver(const Solver&) = delete;
  Solver& operator=(const Solver&) = delete;

  // Throws UnsatisfiableConstraint when a required constraint conflicts
  // with those added before; the solver stays usable with the constraints
  // recorded before. Adding a recorded constraint again changes nothing.
  void addConstraint(const Constraint& constraint);
  // Throws BadRequiredStrength for a required strength, before anything
  // changes; otherwise pulls the variable toward 0 with that strength.
  void addEditVariable(const Variable& variable, double strength);
  // Writes every known variable's value: its row's constant, or 0.
  void updateVariables();

 private:
  struct Tag {
    Symbol marker, other;
  };
  struct EditInfo {
    Tag tag;
    Constraint constraint;
    double constant = 0.0;
  };

  Symbol make_symbol(Symbol::Type type) { return Symbol{next_id_++, type}; }
  Symbol symbol_of(const Variable& v);
  std::unique_ptr<Row> create_row(const Constraint& constraint, Tag& tag);
  static Symbol choose_subject(const Row& row, const Tag& tag);
  bool add_with_artificial_variable(const Row& row);
  void substitute(const Symbol& symbol, const Row& row);
  void optimize(const Row& objective);

  // The basic rows, ordered by their symbol's id (ties between leaving
  // rows go to the first): a sorted array, walked on every pivot.
  class RowMap {
   public:
    using Entry = std::pair<Symbol, std::unique_ptr<Row>>;
    using iterator = std::vector<Entry>::iterator;
    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    iterator find(const Symbol& s);
    void set(const Symbol& s, std::unique_ptr<Row> row);
    void erase(iterator it) { entries_.erase(it); }

   private:
    iterator lower_bound(const Symbol& s);
    std::vector<Entry> entries_;
  };

  std::map<Constraint, Tag> constraints_;
  RowMap rows_;
  std::map<Variable, Symbol> variables_;
  std::map<Variable, EditInfo> edits_;
  std::unique_ptr<Row> objective_;
  std::unique_ptr<Row> artificial_;
  uint64_t next_id_ = 1;
};

}  // namespace kiwi
