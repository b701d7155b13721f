#pragma once
// An incremental simplex solver for linear equalities and inequalities over
// real variables, each constraint with a strength: required constraints
// must hold, the others are met as far as possible, a violation costing its
// strength per unit. Constraints and edit variables can be added, never
// removed; the grid builds one solver per track axis and solve.
//
// The solver is the one place of the layout engine that throws: its three
// error classes, which the grid catches.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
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
// same variable. Variables are ordered by creation: a solver numbers the
// variables of a constraint in that order, so a run's results never depend
// on where the allocator put the data.
class Variable {
 public:
  Variable();
  double value() const { return data_->value; }
  void setValue(double v) const { data_->value = v; }
  bool same(const Variable& other) const { return data_ == other.data_; }
  uint64_t id() const { return data_->id; }
  bool operator<(const Variable& other) const { return id() < other.id(); }

 private:
  friend class Solver;
  struct data {
    explicit data(uint64_t i) : id(i) {}
    double value = 0.0;
    uint64_t id;
    // The first solver that met the variable, and the symbol it gave it:
    // that solver finds the symbol here, any other looks it up.
    std::atomic<uint64_t> solver{0};
    uint64_t symbol = 0;
  };
  std::shared_ptr<data> data_;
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
  Constraint(Expression e, RelationalOperator op, double strength = strength::required);
  // The same expression and operator with another strength.
  Constraint(const Constraint& other, double strength);
  // The same, taking the expression over when `other` is its data's only
  // holder.
  Constraint(Constraint&& other, double strength);

  const Expression& expression() const { return data_->expression; }
  RelationalOperator op() const { return data_->op; }
  double strength() const { return data_->strength; }
  bool is_null() const { return !data_; }
  // The data shared by copies of this constraint.
  const void* identity() const { return data_.get(); }

 private:
  friend class Solver;
  struct data {
    data(Expression e, RelationalOperator o, double s) : expression(std::move(e)), op(o), strength(s) {}
    Expression expression;
    RelationalOperator op;
    double strength;
    // The first solver that recorded the constraint: that solver knows it
    // by this mark, any other looks it up.
    std::atomic<uint64_t> solver{0};
  };
  std::shared_ptr<data> data_;  // not changed once made, but for its first solver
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
Constraint operator|(Constraint&& c, double strength);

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

// basic symbol = constant + sum of coefficient x symbol over the cells.
// Coefficients are kept by symbol id in one array (0 where the row has no
// cell), so walking the array walks the cells in id order and a pivot adds
// into a row without merging lists. Coefficients near zero are dropped at
// once: a cell is present exactly when its coefficient is not 0. The ids of
// the cells are listed on demand and the list kept until the cells change:
// a row read into others many times (a basic row while constraints are
// added, the pivot row) is walked whole once. The array and the list share
// one block, which grows ahead of the ids the row has seen (width() is the
// part in use), so a row that keeps meeting new symbols is seldom moved; a
// copy keeps the room.
class Row {
 public:
  explicit Row(double constant = 0.0) : constant_(constant) {}
  Row(const Row& other);
  Row(Row&& other) noexcept { swap(other); }
  Row& operator=(Row other) noexcept {
    swap(other);
    return *this;
  }
  ~Row();

  double constant() const { return constant_; }
  // One past the largest id the row may have a cell for.
  uint64_t width() const { return width_; }
  double coefficientFor(uint64_t id) const { return id < width_ ? cells_[id] : 0.0; }
  bool contains(uint64_t id) const { return coefficientFor(id) != 0.0; }
  void add(double value) { constant_ += value; }
  // Room for cells up to `width` without moving the block.
  void reserve(uint64_t width) {
    if (width > capacity_) grow(width);
  }
  void insert(uint64_t id, double coefficient);
  // Adds `other` times `coefficient`.
  void insert(const Row& other, double coefficient);
  void remove(uint64_t id) {
    if (id < width_ && cells_[id] != 0.0) {
      cells_[id] = 0.0;
      ids_current_ = false;
    }
  }
  void reverseSign();
  void solveFor(uint64_t id);
  void solveFor(uint64_t lhs, uint64_t rhs);
  // The ids of the row's cells, in order; valid until the row changes.
  std::span<const uint32_t> cell_ids() const;
  // The first id from `id` on whose coefficient is below 0, or width().
  uint64_t first_negative(uint64_t id) const;

 private:
  void swap(Row& other) noexcept;
  void grow(uint64_t capacity);
  void widen(uint64_t width) {
    if (width <= width_) return;
    // Doubling: a row widens one new symbol at a time.
    if (width > capacity_) grow(std::max({width, 2 * capacity_, uint64_t(16)}));
    std::fill(cells_ + width_, cells_ + width, 0.0);
    width_ = width;
  }

  double* cells_ = nullptr;   // capacity_ cells (width_ in use), then capacity_ ids
  uint32_t* ids_ = nullptr;   // valid while ids_current_
  uint64_t capacity_ = 0;
  uint64_t width_ = 0;
  double constant_ = 0.0;
  mutable uint64_t id_count_ = 0;
  mutable bool ids_current_ = false;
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
  // The rows stay feasible after every add; the weighted objective is
  // minimised only when values are read, so a run of adds costs one
  // optimisation instead of one per constraint (whether a required
  // constraint fits does not depend on that: it is a question of
  // feasibility, which every basis answers alike).
  void addConstraint(const Constraint& constraint);
  // Throws BadRequiredStrength for a required strength, before anything
  // changes; otherwise pulls the variable toward 0 with that strength.
  void addEditVariable(const Variable& variable, double strength);
  // Minimises the objective over the constraints added so far, then writes
  // every known variable's value: its row's constant, or 0. May throw
  // InternalSolverError.
  void updateVariables();

 private:
  struct Tag {
    Symbol marker, other;
  };
  // Nonzero keys to indexes into an array, by open addressing: variables by
  // id, recorded constraints by the address of their shared data.
  class key_index {
   public:
    static constexpr uint32_t none = ~uint32_t(0);
    uint32_t find(uint64_t key) const;
    // `key` must not be in the index yet.
    void insert(uint64_t key, uint32_t value);

   private:
    size_t home(uint64_t key) const { return size_t((key * 0x9e3779b97f4a7c15u) >> shift_); }
    std::vector<std::pair<uint64_t, uint32_t>> cells_;  // key 0: empty
    size_t count_ = 0;
    unsigned shift_ = 64;
  };

  Symbol make_symbol(Symbol::Type type);
  Symbol::Type type_of(uint64_t id) const { return id < types_.size() ? types_[id] : Symbol::Invalid; }
  Symbol symbol_of(const Variable& v);
  Row create_row(const Constraint& constraint, Tag& tag);
  Symbol choose_subject(const Row& row, const Tag& tag) const;
  bool add_with_artificial_variable(const Row& row);
  void substitute(const Symbol& symbol, const Row& row);
  void pivot(uint32_t slot, const Symbol& leaving, const Symbol& entering);
  void optimize(const Row& objective);

  // The basic rows live in slots, each under its basic symbol; a slot keeps
  // its row while the row's basic symbol changes in a pivot. Beside them
  // an index, one bit per symbol and slot, tells which rows may hold a
  // cell for a symbol, so a pivot visits only the rows it changes: every
  // cell has its bit, and a bit whose cell has cancelled since is cleared
  // by the next walk of its column.
  Row* basic_row(uint64_t id) {
    return id < basic_slot_.size() && basic_slot_[id] != no_slot ? &slots_[basic_slot_[id]] : nullptr;
  }
  uint32_t store(const Symbol& basic, Row&& row);
  // Frees the slot and moves its row out.
  Row take(uint32_t slot);
  void set_basic(uint32_t slot, const Symbol& basic);
  uint64_t* column(uint64_t id) { return &columns_[id * column_words_]; }
  // Calls `visit(slot)` for every slot whose bit for `id` is set, in slot
  // order; the bit is cleared when `visit` returns false.
  template <class Visit>
  void for_each_holder(uint64_t id, Visit visit);

  static constexpr uint32_t no_slot = ~uint32_t(0);
  const uint64_t id_;  // never 0, never reused
  std::vector<Row> slots_;
  std::vector<Symbol> slot_symbol_;  // invalid for a free slot
  std::vector<uint32_t> free_slots_;
  std::vector<uint32_t> basic_slot_{no_slot};  // by symbol id: its row's slot, or no_slot
  std::vector<uint64_t> columns_;     // by symbol id, column_words_ words of slot bits
  size_t column_words_ = 1;
  std::vector<uint64_t> changed_;  // the slots a substitution changed
  struct ratio_candidate {
    double constant;  // negated
    double coefficient;
    uint32_t slot;
  };
  std::vector<ratio_candidate> ratio_candidates_;

  // The constraints added, held so that their data (the key) stays theirs.
  std::vector<Constraint> constraints_;
  key_index constraint_index_;
  // The variables met, each with its symbol, and their index by id.
  std::vector<std::pair<Variable, Symbol>> variables_;
  key_index variable_index_;
  std::unique_ptr<Row> objective_;
  std::unique_ptr<Row> artificial_;
  std::vector<Symbol::Type> types_{Symbol::Invalid};  // by symbol id
  uint64_t next_id_ = 1;
};

}  // namespace kiwi
