#pragma once

// A canvas view with one note being edited and its editing toolbar, for the
// tests of the toolbar, its links and the note's own history.

#include "tests/view/testutil_viewinput.h"

#include "app/toolbars/noteeditingtoolbar.h"
#include "framework/actions/conflictingbindingsactionstate.h"
#include "framework/widgets/combobox.h"
#include "framework/widgets/fontcombobox.h"

#include <QAbstractTextDocumentLayout>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>
#include <qpa/qwindowsysteminterface.h>

struct NoteEditingFixture : ViewFixture
{
    GraphicsTextItem* note = nullptr;
    NoteEditingToolbar* toolbar = nullptr;

    explicit NoteEditingFixture(const QString& html = QStringLiteral("hello world"))
    {
        note = viewtest::addNote(*this, 1, QString());
        note->setHtml(html);
        view->setEditingText(note);
        toolbar = container.findChild<NoteEditingToolbar*>();
        settle();
    }

    // The toolbar's action of that name (the link action belongs to its
    // popup).
    Action* action(const QString& name) const
    {
        for (QAction* candidate : actions->getActions(name)) {
            auto* named = qobject_cast<Action*>(candidate);
            if (named && named->getCategory().sourceText() == QLatin1String("Note"))
                return named;
        }
        return nullptr;
    }

    // Runs the queued format update.
    void settle() const
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    void select(int from, int to) const
    {
        QTextCursor cursor = note->textCursor();
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        note->setTextCursor(cursor);
        settle();
    }

    QTextCharFormat formatAt(int position) const
    {
        QTextCursor cursor(note->document());
        cursor.setPosition(position);
        cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
        return cursor.charFormat();
    }

    // The toolbar's size box: the editable box that does not list families.
    ComboBox* sizeBox() const
    {
        for (ComboBox* box : toolbar->findChildren<ComboBox*>()) {
            if (box->isEditable() && !dynamic_cast<FontComboBox*>(box))
                return box;
        }
        return nullptr;
    }

    int undoSteps() const { return note->document()->availableUndoSteps(); }
};

namespace noteediting {

struct NativeKey
{
    Qt::Key key;
    quint32 keysym;
    quint32 keycode;
};

// X keysyms and keycodes of a US layout; under Shift the layout's key stays
// the unshifted one, as the dispatch reads it.
inline NativeKey nativeKey(Qt::Key key)
{
    static const QHash<int, QPair<quint32, quint32>> table = {
        {Qt::Key_A, {0x61, 38}},   {Qt::Key_B, {0x62, 56}},     {Qt::Key_C, {0x63, 54}},
        {Qt::Key_E, {0x65, 26}},   {Qt::Key_H, {0x68, 43}},     {Qt::Key_I, {0x69, 31}},
        {Qt::Key_J, {0x6a, 44}},   {Qt::Key_K, {0x6b, 45}},     {Qt::Key_L, {0x6c, 46}},
        {Qt::Key_N, {0x6e, 57}},   {Qt::Key_R, {0x72, 27}},     {Qt::Key_S, {0x73, 39}},
        {Qt::Key_T, {0x74, 28}},   {Qt::Key_U, {0x75, 30}},     {Qt::Key_V, {0x76, 55}},
        {Qt::Key_X, {0x78, 53}},   {Qt::Key_Z, {0x7a, 52}},     {Qt::Key_Tab, {0xff09, 23}},
        {Qt::Key_Escape, {0xff1b, 9}}, {Qt::Key_Backslash, {0x5c, 51}}, {Qt::Key_Period, {0x2e, 60}},
        {Qt::Key_Comma, {0x2c, 59}}, {Qt::Key_Return, {0xff0d, 36}}, {Qt::Key_Left, {0xff51, 113}},
    };
    const auto codes = table.value(key);
    return {key, codes.first, codes.second};
}

inline ulong stamp = 1000;

// Delivered as the platform delivers it, with native codes, to the window's
// focus widget (the view).
inline void chord(QWidget* window, Qt::KeyboardModifiers modifiers, Qt::Key key)
{
    const NativeKey native = nativeKey(key);
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
        QWindowSystemInterface::handleExtendedKeyEvent(window->windowHandle(), ++stamp, type, native.key, modifiers,
                                                       native.keycode, native.keysym, 0, QString());
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

inline void activate(NoteEditingFixture& f)
{
    QWindowSystemInterface::setSynchronousWindowSystemEvents(true);
    f.container.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.container));
    f.view->setFocus();
}

} // namespace noteediting
