/*
 * Evaluates, combines, prints and compares formulas over action states, kept as a binary tree
 * whose leaves test one state each. The && and || operators build the tree from deep copies; eval
 * walks it and can report the states to blame. Negation is no node of its own but a flip of op, so
 * eval, appendText and normalForm read op on leaves and composites alike. conflicts works apart
 * from eval: normalForm turns both trees into clause lists, contradicting criteria are linked
 * across them, and refute searches the links for an impossibility.
 */
#include "framework/actions/actioncondition.h"

#include "framework/actions/actionbinding.h"
#include "framework/actions/actionstate.h"
#include "framework/core/ovassert.h"

#include <QSet>

#include <map>
#include <vector>

ActionCondition::ActionCondition() = default;

ActionCondition::ActionCondition(ActionState* actionState, QVariant value, Effect effect, Op op)
    : state(actionState), op(op), effect(effect), value(std::move(value))
{
    // Copies share this pointer and eval dereferences it, so the state must outlive every
    // condition that names it.
    OV_ASSERT(actionState != nullptr, "ActionState* can't be a nullptr");
}

// A non-null left is what makes a composite; with a null left the right part is ignored. eval does
// not read effect on a composite: hiding comes up from the leaves.
ActionCondition::ActionCondition(std::unique_ptr<ActionCondition> left,
                                 std::unique_ptr<ActionCondition> right, CompositeOp compositeOp)
    : compositeOp(compositeOp), left(std::move(left)), right(std::move(right))
{
}

ActionCondition::ActionCondition(const ActionCondition& other)
    : state(other.state), op(other.op), effect(other.effect), value(other.value),
      compositeOp(other.compositeOp),
      left(other.left ? std::make_unique<ActionCondition>(*other.left) : nullptr),
      right(other.right ? std::make_unique<ActionCondition>(*other.right) : nullptr)
{
}

// A composite that was moved from has lost both parts and reads as an empty condition.
ActionCondition::ActionCondition(ActionCondition&& other) noexcept = default;

ActionCondition& ActionCondition::operator=(const ActionCondition& other)
{
    if (this == &other)
        return *this;
    // Copy the parts first: the source may be a part of this condition.
    auto newLeft = other.left ? std::make_unique<ActionCondition>(*other.left) : nullptr;
    auto newRight = other.right ? std::make_unique<ActionCondition>(*other.right) : nullptr;
    state = other.state;
    op = other.op;
    effect = other.effect;
    value = other.value;
    compositeOp = other.compositeOp;
    // Replacing left frees the old subtree, which may contain the source, so other must not be
    // read from here on.
    left = std::move(newLeft);
    right = std::move(newRight);
    return *this;
}

ActionCondition& ActionCondition::operator=(ActionCondition&& other) noexcept = default;

ActionCondition::~ActionCondition() = default;

int ActionCondition::eval(Action* action, const ActionBinding* binding,
                          QList<ActionState*>* failingStates) const
{
    bool holds = true;
    bool hide = false;
    // Failing states are collected apart because a part can fail while the whole holds: in "a or
    // b" with a false and b true, a must not be reported.
    QList<ActionState*> gathered;
    QList<ActionState*>* local = failingStates ? &gathered : nullptr;

    if (left) {
        const int c = left->eval(action, binding, local);
        int d = 0;
        bool pairHolds = false;
        if (compositeOp == Or) {
            if (c == 0) {
                pairHolds = true;
            } else if (!local) {
                d = right ? right->eval(action, binding, nullptr) : 0;
                pairHolds = d == 0;
            } else {
                QList<ActionState*> second;
                d = right ? right->eval(action, binding, &second) : 0;
                if (d != 0)
                    gathered += second;
                else
                    gathered.clear();
                pairHolds = d == 0;
            }
        } else {
            // A part that hides decides: the other part need not be looked at.
            if (c != 2)
                d = right ? right->eval(action, binding, local) : 0;
            // A left part that merely disables did not stop the right one from being evaluated,
            // since that may still hide and has failing states of its own to report.
            pairHolds = c == 0 && d == 0;
        }
        // Hiding wins over disabling: with c = 1 and d = 2 a failing pair returns 2.
        hide = c == 2 || d == 2;
        holds = op == NotEqual ? !pairHolds : pairHolds;
    } else if (!state) {
        // An empty condition holds; its negation fails with 1, as hide stays false.
        holds = op != NotEqual;
    } else if (!state->enabled(action, binding)) {
        // A state that is not enabled for this action and binding cannot fail its leaf, whichever
        // op the leaf has. A negated composite around it still inverts that result.
        holds = true;
    } else {
        const bool equal = state->compare(value);
        holds = op == NotEqual ? !equal : equal;
        if (!holds && failingStates)
            failingStates->append(state);
        hide = effect != Disable;
    }

    // hide may be set although the condition holds, so it counts only on failure. A negated
    // composite that fails because its pair holds adds no states to the list.
    const int result = holds ? 0 : (hide ? 2 : 1);
    if (failingStates && result != 0)
        failingStates->append(gathered);
    return result;
}

ActionCondition ActionCondition::operator!() const
{
    ActionCondition negated(*this);
    // Flipping op is enough at both levels: a leaf inverts its comparison, a composite its
    // combined result. Negating twice restores the original.
    negated.op = op == Equal ? NotEqual : Equal;
    return negated;
}

// Compares structure, not meaning: "a && b" differs from "b && a", and a negated "a && b" from the
// "or" of the negated parts.
bool ActionCondition::operator==(const ActionCondition& other) const
{
    if (op != other.op)
        return false;
    const bool composite = isComposite();
    if (composite != other.isComposite())
        return false;
    if (composite) {
        if (compositeOp != other.compositeOp || !(*left == *other.left))
            return false;
        if (bool(right) != bool(other.right))
            return false;
        return !right || *right == *other.right;
    }
    return state == other.state && value == other.value && effect == other.effect;
}

QSet<ActionState*> ActionCondition::getStates() const
{
    QSet<ActionState*> states;
    if (left) {
        states += left->getStates();
        if (right)
            states += right->getStates();
    } else if (state) {
        states.insert(state);
    }
    return states;
}

// Pairs come left to right with duplicates kept. The operator is dropped, so s == 1 and s != 1
// yield the same pair.
QList<QPair<ActionState*, QVariant>> ActionCondition::getStateCriterionPairs() const
{
    QList<QPair<ActionState*, QVariant>> pairs;
    if (left) {
        pairs += left->getStateCriterionPairs();
        if (right)
            pairs += right->getStateCriterionPairs();
    } else if (state) {
        pairs.append({state, value});
    }
    return pairs;
}

QString ActionCondition::toString() const
{
    QString text;
    appendText(text);
    return text;
}

void ActionCondition::appendText(QString& text) const
{
    if (left) {
        text += QStringLiteral("%0(").arg(op == NotEqual ? QStringLiteral("!") : QString());
        left->appendText(text);
        // Operands are appended and not passed through arg(), so a percent sign in a state name or
        // value is not taken for a place marker.
        text += QStringLiteral(" %0 ").arg(compositeOp == And ? QStringLiteral("&&") : QStringLiteral("||"));
        if (right)
            right->appendText(text);
        text += QLatin1Char(')');
        return;
    }
    if (!state)
        return;
    if (value.typeId() == QMetaType::Bool) {
        // "== false" and "!= true" both print as "!name"; "== true" and "!= false" print as the
        // bare name.
        const bool requiresFalse = (op == Equal) != value.toBool();
        if (requiresFalse)
            text += QLatin1Char('!');
        text += state->getName();
        return;
    }
    text += state->getName();
    text += op == Equal ? QStringLiteral(" == ") : QStringLiteral(" != ");
    text += value.toString();
}

ActionCondition operator&&(const ActionCondition& a, const ActionCondition& b)
{
    if (!a.isValid())
        return b;
    if (!b.isValid())
        return a;
    return ActionCondition(std::make_unique<ActionCondition>(a), std::make_unique<ActionCondition>(b),
                           ActionCondition::And);
}

ActionCondition operator||(const ActionCondition& a, const ActionCondition& b)
{
    // An empty operand is dropped here too, although on its own it would hold: "empty or b" is as
    // strict as b, which lets a formula be built up from an empty start.
    if (!a.isValid())
        return b;
    if (!b.isValid())
        return a;
    return ActionCondition(std::make_unique<ActionCondition>(a), std::make_unique<ActionCondition>(b),
                           ActionCondition::Or);
}

// ------------------------------------------------------------------ conflicts
//
// Both conditions are brought into a conjunctive normal form, contradicting
// criteria of the two forms are linked, and a refutation search tries to show
// that one clause of the receiver can never hold together with the other
// condition. Every state counts as two-valued: s != 1 and s != 2 contradict.

namespace {

struct ConditionRequirement;

struct CriterionData
{
    QVariant value;
    ActionCondition::Op op = ActionCondition::Equal;
    // Points into the maps of the other form. Links are added after both forms are complete,
    // because copying or moving clauses would leave them dangling.
    std::vector<CriterionData*> contradictions;
    // Set together with the first contradiction, null until then.
    ConditionRequirement* owner = nullptr;
};

// One clause: a disjunction of criteria, at most one per state. A null state
// stands for the criterion of an empty condition.
struct ConditionRequirement
{
    std::map<ActionState*, CriterionData> criteria;
    // Number of criteria with at least one contradiction, not the number of links.
    int linkedCount = 0;
};

using NormalForm = std::vector<ConditionRequirement>;

bool contradict(const CriterionData& a, const CriterionData& b)
{
    const bool equalValues = a.value == b.value;
    // For one state, == 1 contradicts == 2 and != 1, but not != 2.
    return a.op == b.op ? !equalValues : equalValues;
}

bool identical(const CriterionData& a, const CriterionData& b)
{
    return a.op == b.op && a.value == b.value;
}

// Returns clauses that must all hold; an empty list constrains nothing. Negation is pushed down to
// the leaves, and effects play no part.
NormalForm normalForm(const ActionCondition& condition, bool negated)
{
    if (!condition.isComposite()) {
        CriterionData criterion;
        criterion.value = condition.getValue();
        criterion.op = condition.getOp();
        if (negated)
            criterion.op = criterion.op == ActionCondition::Equal ? ActionCondition::NotEqual : ActionCondition::Equal;
        ConditionRequirement clause;
        clause.criteria.emplace(condition.getState(), criterion);
        return {clause};
    }

    // For !(a && b), n becomes true: the children come back negated and the "and" turns into a
    // disjunction, giving the single clause "!a or !b".
    const bool n = condition.getOp() == ActionCondition::NotEqual ? !negated : negated;
    NormalForm left = normalForm(*condition.getLeft(), n);
    NormalForm right = condition.getRight() ? normalForm(*condition.getRight(), n) : NormalForm();
    const bool disjunction = (condition.getCompositeOp() == ActionCondition::Or && !n)
        || (condition.getCompositeOp() == ActionCondition::And && n);

    if (!disjunction) {
        left.insert(left.end(), right.begin(), right.end());
        return left;
    }

    // Distributes "or" over "and" by pairing each left clause with each right one: "(a && b) || c"
    // becomes "a or c" and "b or c". Clause counts multiply, and an empty side leaves the result
    // empty, that is, unconstrained.
    NormalForm merged;
    for (const ConditionRequirement& l : left) {
        for (const ConditionRequirement& r : right) {
            // The clause l or r. Two contradicting criteria on one state
            // cover both of its values: the clause then always holds and
            // constrains nothing, so it is left out of the conjunction.
            ConditionRequirement m = l;
            bool alwaysHolds = false;
            for (const auto& [state, criterion] : r.criteria) {
                const auto found = m.criteria.find(state);
                if (found == m.criteria.end()) {
                    m.criteria.emplace(state, criterion);
                } else if (contradict(found->second, criterion)) {
                    alwaysHolds = true;
                    break;
                }
                // Identical or compatible criteria: the clause keeps its own.
            }
            if (!alwaysHolds && !m.criteria.empty())
                merged.push_back(std::move(m));
        }
    }
    return merged;
}

void addContradiction(CriterionData& criterion, ConditionRequirement& owner, CriterionData& other)
{
    if (criterion.contradictions.empty())
        ++owner.linkedCount;
    criterion.contradictions.push_back(&other);
    criterion.owner = &owner;
}

// True if each criterion of the clause is ruled out. A criterion is ruled out when it contradicts
// the one assumed to hold, or when assuming it makes a clause of the other form impossible in
// turn. So the recursion alternates between the two forms.
bool refute(ConditionRequirement* clause, const CriterionData* holding, QSet<ConditionRequirement*>& path)
{
    if (clause->criteria.empty())
        return clause->linkedCount == 0;
    // A criterion without a contradiction can hold freely. With s == 1 against "s == 2 or t == 1",
    // the second clause has one linked criterion out of two and cannot be refuted.
    if (clause->linkedCount != int(clause->criteria.size()))
        return false;
    for (auto& entry : clause->criteria) {
        CriterionData& criterion = entry.second;
        // The path holds the clauses under examination and keeps the recursion from circling. The
        // entry is renewed for each criterion because every pass removes it.
        path.insert(clause);
        if (criterion.contradictions.empty()) {
            path.remove(clause);
            return false;
        }
        bool settled = false;
        for (CriterionData* contradiction : criterion.contradictions) {
            // Compares addresses: it must be the very criterion the caller assumed, not one of
            // equal value.
            if (contradiction == holding) {
                settled = true;
                break;
            }
            if (path.contains(contradiction->owner))
                continue;
            if (refute(contradiction->owner, &criterion, path)) {
                settled = true;
                break;
            }
        }
        path.remove(clause);
        if (!settled)
            return false;
    }
    return true;
}

} // namespace

bool ActionCondition::conflicts(const ActionCondition& other) const
{
    NormalForm a = normalForm(*this, false);
    NormalForm b = normalForm(other, false);

    for (ConditionRequirement& clauseA : a) {
        for (ConditionRequirement& clauseB : b) {
            for (auto& entry : clauseA.criteria) {
                const auto found = clauseB.criteria.find(entry.first);
                if (found == clauseB.criteria.end())
                    continue;
                CriterionData& x = entry.second;
                CriterionData& y = found->second;
                if (identical(x, y) || !contradict(x, y))
                    continue;
                // Linked both ways, since refute follows x to the clause of y and there has to
                // find x again as the holding criterion.
                addContradiction(x, clauseA, y);
                addContradiction(y, clauseB, x);
            }
        }
    }

    for (ConditionRequirement& clause : a) {
        QSet<ConditionRequirement*> path;
        // The form is a conjunction, so one impossible clause settles it: s == 1 against s == 2 is
        // refuted and gives false. True means that no clause could be refuted.
        if (refute(&clause, nullptr, path))
            return false;
    }
    return true;
}
