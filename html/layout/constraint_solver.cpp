#include "html/layout/constraint_solver.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kiwi {

namespace {

constexpr double near_zero_margin = 1.0e-8;
bool near_zero(double value) { return std::fabs(value) < near_zero_margin; }

// Terms of one variable added into one term, in the variables' order; the
// constant kept. Each sum adds its terms in their order in `e`.
Expression reduce(Expression e) {
  const auto before = [](const Term& x, const Term& y) { return x.variable.id() < y.variable.id(); };
  // Terms already in order, each variable once (one term, or a sum written
  // in the variables' order): nothing to merge.
  if (std::adjacent_find(e.terms.begin(), e.terms.end(),
                         [&](const Term& x, const Term& y) { return !before(x, y); }) == e.terms.end()) {
    for (Term& t : e.terms) t.coefficient = 0.0 + t.coefficient;
    return e;
  }
  std::stable_sort(e.terms.begin(), e.terms.end(), before);
  std::vector<Term> out;
  out.reserve(e.terms.size());
  for (const Term& t : e.terms) {
    if (!out.empty() && out.back().variable.same(t.variable))
      out.back().coefficient += t.coefficient;
    else
      out.emplace_back(t.variable, 0.0 + t.coefficient);
  }
  return Expression(std::move(out), e.constant);
}

std::atomic<uint64_t> next_variable_id{1};
std::atomic<uint64_t> next_solver_id{1};

// Marks `mark` with `solver` if no solver has marked it yet.
bool claim(std::atomic<uint64_t>& mark, uint64_t solver) {
  uint64_t none = 0;
  return mark.load(std::memory_order_relaxed) == 0 &&
         mark.compare_exchange_strong(none, solver, std::memory_order_relaxed);
}

}  // namespace

double strength::clip(double value) { return std::clamp(value, 0.0, required); }

Variable::Variable() : data_(std::make_shared<data>(next_variable_id.fetch_add(1, std::memory_order_relaxed))) {}

Constraint::Constraint(Expression e, RelationalOperator op, double s)
    : data_(std::make_shared<data>(reduce(std::move(e)), op, strength::clip(s))) {}

Constraint::Constraint(const Constraint& other, double s)
    : data_(std::make_shared<data>(other.expression(), other.op(), strength::clip(s))) {}

Constraint::Constraint(Constraint&& other, double s) {
  if (other.data_.use_count() != 1) {
    *this = Constraint(std::as_const(other), s);
    return;
  }
  data_ = std::move(other.data_);
  data_->strength = strength::clip(s);
}

Expression operator+(const Expression& a, const Expression& b) {
  Expression out(a.constant + b.constant);
  out.terms.reserve(a.terms.size() + b.terms.size());
  out.terms.insert(out.terms.end(), a.terms.begin(), a.terms.end());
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
// a + (-b), without the negated copy of b.
Expression operator-(const Expression& a, const Expression& b) {
  Expression out(a.constant + b.constant * -1.0);
  out.terms.reserve(a.terms.size() + b.terms.size());
  out.terms.insert(out.terms.end(), a.terms.begin(), a.terms.end());
  for (const Term& t : b.terms) out.terms.emplace_back(t.variable, t.coefficient * -1.0);
  return out;
}
Constraint operator==(const Expression& a, const Expression& b) { return Constraint(a - b, OP_EQ); }
Constraint operator<=(const Expression& a, const Expression& b) { return Constraint(a - b, OP_LE); }
Constraint operator>=(const Expression& a, const Expression& b) { return Constraint(a - b, OP_GE); }
Constraint operator|(const Constraint& c, double s) { return Constraint(c, s); }
Constraint operator|(Constraint&& c, double s) { return Constraint(std::move(c), s); }

// ---------------------------------------------------------------------------
// Rows

namespace {

// Row blocks hold a power of two of cells. A thread keeps blocks its rows
// gave back, up to a bound, for its next rows: a solver is made and dropped
// per track axis and layout, and its blocks are too large for the
// allocator's own small-block caches.
class row_blocks {
 public:
  static constexpr unsigned classes = 40;
  static constexpr size_t kept_bytes = size_t(1) << 20;

  static size_t bytes(unsigned size_class) { return (size_t(1) << size_class) * (sizeof(double) + sizeof(uint32_t)); }
  void* take(unsigned size_class) {
    std::vector<void*>& kept = kept_[size_class];
    if (kept.empty()) return ::operator new(bytes(size_class));
    void* block = kept.back();
    kept.pop_back();
    held_ -= bytes(size_class);
    return block;
  }
  void give(void* block, unsigned size_class) {
    if (held_ + bytes(size_class) > kept_bytes) {
      ::operator delete(block);
      return;
    }
    kept_[size_class].push_back(block);
    held_ += bytes(size_class);
  }
  ~row_blocks() {
    for (std::vector<void*>& kept : kept_)
      for (void* block : kept) ::operator delete(block);
    gone = true;
  }
  // Set once the thread's cache is destroyed: rows that outlive it (in
  // objects with static storage) use the allocator directly.
  static thread_local bool gone;

 private:
  std::vector<void*> kept_[classes];
  size_t held_ = 0;
};

thread_local bool row_blocks::gone = false;
thread_local row_blocks blocks;

void* take_block(unsigned size_class) {
  return row_blocks::gone ? ::operator new(row_blocks::bytes(size_class)) : blocks.take(size_class);
}

void give_block(void* block, unsigned size_class) {
  if (row_blocks::gone)
    ::operator delete(block);
  else
    blocks.give(block, size_class);
}

unsigned size_class_of(uint64_t capacity) { return capacity <= 1 ? 0 : unsigned(64 - __builtin_clzll(capacity - 1)); }

}  // namespace

Row::Row(const Row& other) : constant_(other.constant_) {
  if (other.capacity_ == 0) return;
  grow(other.capacity_);
  width_ = other.width_;
  std::copy_n(other.cells_, width_, cells_);
  id_count_ = other.id_count_;
  ids_current_ = other.ids_current_;
  if (ids_current_) std::copy_n(other.ids_, id_count_, ids_);
}

Row::~Row() {
  if (cells_) give_block(cells_, size_class_of(capacity_));
}

void Row::swap(Row& other) noexcept {
  std::swap(cells_, other.cells_);
  std::swap(ids_, other.ids_);
  std::swap(capacity_, other.capacity_);
  std::swap(width_, other.width_);
  std::swap(constant_, other.constant_);
  std::swap(id_count_, other.id_count_);
  std::swap(ids_current_, other.ids_current_);
}

void Row::grow(uint64_t capacity) {
  const unsigned size_class = size_class_of(capacity);
  capacity = uint64_t(1) << size_class;
  double* cells = static_cast<double*>(take_block(size_class));
  uint32_t* ids = reinterpret_cast<uint32_t*>(cells + capacity);
  std::copy_n(cells_, width_, cells);
  if (ids_current_) std::copy_n(ids_, id_count_, ids);
  if (cells_) give_block(cells_, size_class_of(capacity_));
  cells_ = cells;
  ids_ = ids;
  capacity_ = capacity;
}

void Row::insert(uint64_t id, double coefficient) {
  widen(id + 1);
  double& cell = cells_[id];
  cell += coefficient;
  if (near_zero(cell)) cell = 0.0;
  ids_current_ = false;
}

void Row::insert(const Row& other, double coefficient) {
  const std::span<const uint32_t> ids = other.cell_ids();
  constant_ += other.constant_ * coefficient;
  if (ids.empty()) return;
  widen(ids.back() + 1);  // not other's width: its last cells may be 0
  double* cells = cells_;
  const double* from = other.cells_;
  const uint32_t* id = ids.data();
  const size_t n = ids.size();
  size_t i = 0;
#if defined(__SSE2__)
  // Two cells at a time, with the same operations as below: the ids of a
  // row are distinct, so the pair never writes one cell twice.
  const __m128d k = _mm_set1_pd(coefficient);
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
  const __m128d margin = _mm_set1_pd(near_zero_margin);
  for (; i + 2 <= n; i += 2) {
    double* a = cells + id[i];
    double* b = cells + id[i + 1];
    const __m128d f = _mm_loadh_pd(_mm_load_sd(from + id[i]), from + id[i + 1]);
    const __m128d c = _mm_loadh_pd(_mm_load_sd(a), b);
    __m128d value = _mm_add_pd(c, _mm_mul_pd(f, k));
    value = _mm_and_pd(value, _mm_cmpnlt_pd(_mm_and_pd(value, magnitude), margin));
    _mm_storel_pd(a, value);
    _mm_storeh_pd(b, value);
  }
#endif
  for (; i < n; ++i) {
    const double value = cells[id[i]] + from[id[i]] * coefficient;
    cells[id[i]] = near_zero(value) ? 0.0 : value;
  }
  ids_current_ = false;
}

#if defined(__SSE2__)
namespace {
// For each set of present cells among four (bit k: cell k), their offsets
// packed to the front and their count.
struct packed_offsets {
  alignas(16) uint32_t offsets[16][4] = {};
  uint8_t count[16] = {};
  constexpr packed_offsets() {
    for (unsigned present = 0; present < 16; ++present)
      for (uint32_t k = 0; k < 4; ++k)
        if (present >> k & 1) offsets[present][count[present]++] = k;
  }
};
constexpr packed_offsets packed;
}  // namespace
#endif

std::span<const uint32_t> Row::cell_ids() const {
  if (ids_current_) return {ids_, id_count_};
  // Written without a branch per cell: whether a cell is present follows
  // no pattern a predictor could learn. Four cells at a time, their ids
  // written packed whether present or not (the list never runs ahead of
  // the cells read), the count moved past those present.
  uint32_t* ids = ids_;
  const double* cells = cells_;
  size_t n = 0, id = 0;
#if defined(__SSE2__)
  const __m128d zero = _mm_setzero_pd();
  for (; id + 4 <= width_; id += 4) {
    const int present = _mm_movemask_pd(_mm_cmpneq_pd(_mm_loadu_pd(cells + id), zero)) |
                        _mm_movemask_pd(_mm_cmpneq_pd(_mm_loadu_pd(cells + id + 2), zero)) << 2;
    const __m128i offsets = _mm_load_si128(reinterpret_cast<const __m128i*>(packed.offsets[present]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(ids + n), _mm_add_epi32(_mm_set1_epi32(int(id)), offsets));
    n += packed.count[present];
  }
#endif
  for (; id < width_; ++id) {
    ids[n] = uint32_t(id);
    n += cells[id] != 0.0;
  }
  id_count_ = n;
  ids_current_ = true;
  return {ids_, id_count_};
}

uint64_t Row::first_negative(uint64_t id) const {
  const double* cells = cells_;
#if defined(__SSE2__)
  const __m128d zero = _mm_setzero_pd();
  for (; id + 4 <= width_; id += 4) {
    const int negative = _mm_movemask_pd(_mm_cmplt_pd(_mm_loadu_pd(cells + id), zero)) |
                         _mm_movemask_pd(_mm_cmplt_pd(_mm_loadu_pd(cells + id + 2), zero)) << 2;
    if (negative != 0) return id + uint64_t(__builtin_ctz(unsigned(negative)));
  }
#endif
  for (; id < width_; ++id)
    if (cells[id] < 0.0) return id;
  return width_;
}

// Only the listed cells change: a row that is not listed is listed first.
void Row::reverseSign() {
  constant_ = -constant_;
  for (uint32_t id : cell_ids()) cells_[id] = -cells_[id];
}

void Row::solveFor(uint64_t id) {
  cell_ids();
  const double k = -1.0 / cells_[id];
  cells_[id] = 0.0;
  constant_ *= k;
  // Only the listed cells hold a value; the list loses `id` and any cell
  // the scaling took to 0.
  size_t n = 0;
  for (size_t i = 0; i < id_count_; ++i) {
    const uint32_t cell = ids_[i];
    const double c = cells_[cell] * k;
    cells_[cell] = c;
    ids_[n] = cell;
    n += c != 0.0;
  }
  id_count_ = n;
}

void Row::solveFor(uint64_t lhs, uint64_t rhs) {
  insert(lhs, -1.0);
  solveFor(rhs);
}

// ---------------------------------------------------------------------------
// The basic rows

Symbol Solver::make_symbol(Symbol::Type type) {
  types_.push_back(type);
  basic_slot_.push_back(no_slot);
  while (columns_.size() < types_.size() * column_words_) columns_.push_back(0);
  return Symbol{next_id_++, type};
}

uint32_t Solver::store(const Symbol& basic, Row&& row) {
  uint32_t slot;
  if (!free_slots_.empty()) {
    slot = free_slots_.back();
    free_slots_.pop_back();
    slots_[slot] = std::move(row);
  } else {
    slot = uint32_t(slots_.size());
    slots_.push_back(std::move(row));
    slot_symbol_.emplace_back();
    if (slots_.size() > column_words_ * 64) {
      // Twice the words per symbol: each column moves to its new place.
      const size_t words = column_words_ * 2;
      std::vector<uint64_t> wider(types_.size() * words, 0);
      for (size_t id = 0; id < types_.size(); ++id)
        std::copy_n(&columns_[id * column_words_], column_words_, &wider[id * words]);
      columns_.swap(wider);
      column_words_ = words;
    }
  }
  set_basic(slot, basic);
  for (uint32_t id : slots_[slot].cell_ids()) column(id)[slot / 64] |= uint64_t(1) << (slot % 64);
  return slot;
}

Row Solver::take(uint32_t slot) {
  for (uint32_t id : slots_[slot].cell_ids()) column(id)[slot / 64] &= ~(uint64_t(1) << (slot % 64));
  basic_slot_[slot_symbol_[slot].id] = no_slot;
  slot_symbol_[slot] = Symbol();
  free_slots_.push_back(slot);
  // A free slot holds an empty row: stale bits may still lead a walk to it.
  Row row = std::move(slots_[slot]);
  slots_[slot] = Row();
  return row;
}

void Solver::set_basic(uint32_t slot, const Symbol& basic) {
  slot_symbol_[slot] = basic;
  basic_slot_[basic.id] = slot;
}

template <class Visit>
void Solver::for_each_holder(uint64_t id, Visit visit) {
  for (size_t word = 0; word < column_words_; ++word) {
    uint64_t& holders = column(id)[word];
    for (uint64_t bits = holders; bits; bits &= bits - 1) {
      const uint64_t bit = bits & -bits;
      if (!visit(uint32_t(word * 64 + uint64_t(__builtin_ctzll(bits))))) holders &= ~bit;
    }
  }
}

// ---------------------------------------------------------------------------
// Solver

uint32_t Solver::key_index::find(uint64_t key) const {
  if (cells_.empty()) return none;
  const size_t mask = cells_.size() - 1;
  for (size_t i = home(key);; i = (i + 1) & mask) {
    if (cells_[i].first == key) return cells_[i].second;
    if (cells_[i].first == 0) return none;
  }
}

void Solver::key_index::insert(uint64_t key, uint32_t value) {
  // At most half full: probes stay short and always meet an empty cell.
  if (2 * (count_ + 1) > cells_.size()) {
    std::vector<std::pair<uint64_t, uint32_t>> old;
    old.swap(cells_);
    cells_.assign(old.empty() ? 64 : old.size() * 2, {0, 0});
    shift_ = 64 - unsigned(__builtin_ctzll(cells_.size()));
    count_ = 0;
    for (const auto& cell : old)
      if (cell.first != 0) insert(cell.first, cell.second);
  }
  const size_t mask = cells_.size() - 1;
  size_t i = home(key);
  while (cells_[i].first != 0) i = (i + 1) & mask;
  cells_[i] = {key, value};
  ++count_;
}

Solver::Solver() : id_(next_solver_id.fetch_add(1, std::memory_order_relaxed)), objective_(std::make_unique<Row>()) {}
Solver::~Solver() = default;

Symbol Solver::symbol_of(const Variable& v) {
  Variable::data& d = *v.data_;
  const uint64_t first = d.solver.load(std::memory_order_relaxed);
  if (first == id_) return Symbol{d.symbol, Symbol::External};
  const bool mine = first == 0 && claim(d.solver, id_);
  if (!mine) {
    const uint32_t known = variable_index_.find(d.id);
    if (known != key_index::none) return variables_[known].second;
  }
  Symbol s = make_symbol(Symbol::External);
  if (mine)
    d.symbol = s.id;
  else
    variable_index_.insert(d.id, uint32_t(variables_.size()));
  variables_.emplace_back(v, s);
  return s;
}

Row Solver::create_row(const Constraint& constraint, Tag& tag) {
  const Expression& e = constraint.expression();
  Row row(e.constant);
  // Room for as many symbols again as there are so far: later
  // constraints' symbols reach the row through pivots, and a row moved on
  // every doubling of the system costs more than the room.
  row.reserve(std::max<uint64_t>(2 * next_id_, 64));
  for (const Term& t : e.terms) {
    if (near_zero(t.coefficient)) continue;
    Symbol s = symbol_of(t.variable);
    if (const Row* basic = basic_row(s.id))
      row.insert(*basic, t.coefficient);
    else
      row.insert(s.id, t.coefficient);
  }
  const double s = constraint.strength();
  switch (constraint.op()) {
    case OP_LE:
    case OP_GE: {
      const double k = constraint.op() == OP_LE ? 1.0 : -1.0;
      tag.marker = make_symbol(Symbol::Slack);
      row.insert(tag.marker.id, k);
      if (s < strength::required) {
        tag.other = make_symbol(Symbol::Error);
        row.insert(tag.other.id, -k);
        objective_->insert(tag.other.id, s);
      }
      break;
    }
    case OP_EQ:
      if (s < strength::required) {
        tag.marker = make_symbol(Symbol::Error);  // plus: the smaller id
        tag.other = make_symbol(Symbol::Error);   // minus
        row.insert(tag.marker.id, -1.0);
        row.insert(tag.other.id, 1.0);
        objective_->insert(tag.marker.id, s);
        objective_->insert(tag.other.id, s);
      } else {
        tag.marker = make_symbol(Symbol::Dummy);
        row.insert(tag.marker.id, 1.0);
      }
      break;
  }
  if (row.constant() < 0.0) row.reverseSign();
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
  if (constraint.is_null()) return;
  // Marked only once recorded: a refused constraint may be tried again.
  std::atomic<uint64_t>& first = constraint.data_->solver;
  const uint64_t first_solver = first.load(std::memory_order_relaxed);
  const uint64_t key = reinterpret_cast<uintptr_t>(constraint.identity());
  if (first_solver == id_) return;
  if (first_solver != 0 && constraint_index_.find(key) != key_index::none) return;
  Tag tag;
  Row row = create_row(constraint, tag);
  Symbol subject = choose_subject(row, tag);
  if (subject.type == Symbol::Invalid) {
    const std::span<const uint32_t> ids = row.cell_ids();
    const bool only_dummies =
        std::all_of(ids.begin(), ids.end(), [&](uint32_t id) { return type_of(id) == Symbol::Dummy; });
    if (only_dummies) {
      if (!near_zero(row.constant())) throw UnsatisfiableConstraint(constraint);
      subject = tag.marker;
    }
  }
  if (subject.type == Symbol::Invalid) {
    if (!add_with_artificial_variable(row)) throw UnsatisfiableConstraint(constraint);
  } else {
    row.solveFor(subject.id);
    substitute(subject, row);
    store(subject, std::move(row));
  }
  if (!claim(first, id_)) constraint_index_.insert(key, uint32_t(constraints_.size()));
  constraints_.push_back(constraint);
}

bool Solver::add_with_artificial_variable(const Row& row) {
  const Symbol art = make_symbol(Symbol::Slack);
  store(art, Row(row));
  artificial_ = std::make_unique<Row>(row);
  optimize(*artificial_);
  const bool success = near_zero(artificial_->constant());
  artificial_.reset();
  if (basic_slot_[art.id] != no_slot) {
    Row basic = take(basic_slot_[art.id]);
    // A failed pass leaves the artificial symbol basic with a residual
    // above 0: its row goes, and with it the refused constraint. Pivoting
    // it out would fold the constraint into the rows as if it held, and
    // later values could break required constraints accepted before.
    if (!success) return false;
    if (basic.cell_ids().empty()) return success;
    Symbol entering;
    for (uint32_t id : basic.cell_ids()) {
      const Symbol::Type type = type_of(id);
      if (type == Symbol::Slack || type == Symbol::Error) {
        entering = Symbol{id, type};
        break;
      }
    }
    if (entering.type == Symbol::Invalid) return false;
    basic.solveFor(art.id, entering.id);
    substitute(entering, basic);
    store(entering, std::move(basic));
  }
  for_each_holder(art.id, [&](uint32_t slot) {
    slots_[slot].remove(art.id);
    return false;
  });
  objective_->remove(art.id);
  return success;
}

// Every cell of `row` may now be in the rows that held `symbol`: each
// one's column gains their bits. `row` is not among them: it is stored
// under no symbol yet, or is the pivot row, solved for `symbol`.
void Solver::substitute(const Symbol& symbol, const Row& row) {
  changed_.assign(column_words_, 0);
  for_each_holder(symbol.id, [&](uint32_t slot) {
    Row& r = slots_[slot];
    const double k = r.coefficientFor(symbol.id);
    if (k == 0.0) return false;
    r.remove(symbol.id);
    r.insert(row, k);
    changed_[slot / 64] |= uint64_t(1) << (slot % 64);
    return false;  // no row holds the symbol now
  });
  for (uint32_t id : row.cell_ids()) {
    uint64_t* holders = column(id);
    for (size_t word = 0; word < column_words_; ++word) holders[word] |= changed_[word];
  }
  auto substitute_in = [&](Row& r) {
    const double k = r.coefficientFor(symbol.id);
    if (k == 0.0) return;
    r.remove(symbol.id);
    r.insert(row, k);
  };
  substitute_in(*objective_);
  if (artificial_) substitute_in(*artificial_);
}

// The pivot row keeps its slot and its bits: it loses the entering
// symbol's cell and gains the leaving one's.
void Solver::pivot(uint32_t slot, const Symbol& leaving, const Symbol& entering) {
  basic_slot_[leaving.id] = no_slot;
  slot_symbol_[slot] = Symbol();
  Row& row = slots_[slot];
  row.solveFor(leaving.id, entering.id);
  substitute(entering, row);
  set_basic(slot, entering);
  column(leaving.id)[slot / 64] |= uint64_t(1) << (slot % 64);
}

void Solver::optimize(const Row& objective) {
  for (;;) {
    Symbol entering;
    for (uint64_t id = objective.first_negative(1); id < objective.width(); id = objective.first_negative(id + 1)) {
      if (type_of(id) != Symbol::Dummy) {
        entering = Symbol{id, type_of(id)};
        break;
      }
    }
    if (entering.type == Symbol::Invalid) return;
    // The rows that may leave: those holding the entering symbol with a
    // coefficient below 0, external ones aside. They are gathered first and
    // compared after, without a branch on the values: the divisions then
    // overlap instead of each waiting on the comparison before it.
    ratio_candidates_.resize(slots_.size());
    size_t count = 0;
    for_each_holder(entering.id, [&](uint32_t slot) {
      const Row& r = slots_[slot];
      const double k = r.coefficientFor(entering.id);
      if (k == 0.0) return false;
      ratio_candidates_[count] = {-r.constant(), k, slot};
      count += size_t((k < 0.0) & (slot_symbol_[slot].type != Symbol::External));
      return true;
    });
    // The smallest ratio, the smallest basic id on ties.
    uint32_t leaving = no_slot;
    uint64_t leaving_id = 0;
    double best = 0.0;
    for (size_t i = 0; i < count; ++i) {
      const ratio_candidate& c = ratio_candidates_[i];
      const double ratio = c.constant / c.coefficient;
      const uint64_t id = slot_symbol_[c.slot].id;
      const bool better = (leaving == no_slot) | (ratio < best) | ((ratio == best) & (id < leaving_id));
      best = better ? ratio : best;
      leaving = better ? c.slot : leaving;
      leaving_id = better ? id : leaving_id;
    }
    if (leaving == no_slot) throw InternalSolverError("The objective is unbounded.");
    const Symbol leaving_symbol = slot_symbol_[leaving];  // pivot() clears the slot's symbol
    pivot(leaving, leaving_symbol, entering);
  }
}

void Solver::addEditVariable(const Variable& variable, double s) {
  s = strength::clip(s);
  if (s == strength::required) throw BadRequiredStrength();
  addConstraint(Constraint(Expression(variable), OP_EQ, s));
}

void Solver::updateVariables() {
  optimize(*objective_);
  for (auto& [variable, symbol] : variables_) {
    const Row* row = basic_row(symbol.id);
    variable.setValue(row ? row->constant() : 0.0);
  }
}

}  // namespace kiwi
