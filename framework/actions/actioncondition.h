#pragma once

#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QVariant>

#include <memory>

class Action;
class ActionBinding;
class ActionState;

// A small formula over action states: empty (always holds), a leaf that
// compares one state with a value, or an "and"/"or" of two conditions,
// optionally negated. Copies are deep.
class ActionCondition
{
public:
    enum Op : int {
        Equal = 0,
        NotEqual = 1, // on a composite: negates it
    };
    enum Effect : int {
        Disable = 0,
        Hide = 1, // any value other than Disable hides
    };
    enum CompositeOp : int {
        And = 0,
        Or = 1,
    };

    // Results of eval().
    enum Result : int {
        Holds = 0,
        Disables = 1,
        Hides = 2,
    };

    ActionCondition();
    ActionCondition(ActionState* actionState, QVariant value, Effect effect = Disable, Op op = Equal);
    ActionCondition(std::unique_ptr<ActionCondition> left, std::unique_ptr<ActionCondition> right,
                    CompositeOp compositeOp);

    ActionCondition(const ActionCondition& other);
    ActionCondition(ActionCondition&& other) noexcept;
    ActionCondition& operator=(const ActionCondition& other);
    ActionCondition& operator=(ActionCondition&& other) noexcept;
    ~ActionCondition();

    bool isValid() const { return left != nullptr || state != nullptr; }
    bool isComposite() const { return left != nullptr; }

    // 0 holds, 1 fails and disables, 2 fails and hides. The binding and the
    // list that receives the failing states may be null.
    int eval(Action* action, const ActionBinding* binding, QList<ActionState*>* failingStates) const;

    // Whether the two conditions may hold at the same time, read from their
    // structure alone (the current values of the states play no part).
    bool conflicts(const ActionCondition& other) const;

    ActionCondition operator!() const;
    bool operator==(const ActionCondition& other) const;
    bool operator!=(const ActionCondition& other) const { return !(*this == other); }

    QSet<ActionState*> getStates() const;
    QList<QPair<ActionState*, QVariant>> getStateCriterionPairs() const;
    QString toString() const;

    ActionState* getState() const { return state; }
    Op getOp() const { return op; }
    Effect getEffect() const { return effect; }
    const QVariant& getValue() const { return value; }
    CompositeOp getCompositeOp() const { return compositeOp; }
    const ActionCondition* getLeft() const { return left.get(); }
    const ActionCondition* getRight() const { return right.get(); }

private:
    void appendText(QString& text) const;

    ActionState* state = nullptr; // not owned
    Op op = Equal;
    Effect effect = Disable;
    QVariant value;
    CompositeOp compositeOp = And;
    std::unique_ptr<ActionCondition> left;
    std::unique_ptr<ActionCondition> right;
};

// An empty operand yields a copy of the other one.
ActionCondition operator&&(const ActionCondition& a, const ActionCondition& b);
ActionCondition operator||(const ActionCondition& a, const ActionCondition& b);
