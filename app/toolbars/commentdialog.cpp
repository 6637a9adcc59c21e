/*
 * Edits the comment of one item in a window that is hidden and reused rather than rebuilt. Showing
 * an item loads its comment as HTML and keeps only the item's id, so saving and cancelling look
 * the item up in the scene again and simply close when it is gone. A save reaches the item through
 * the command handler, and hiding the window forgets the id.
 */
#include "commentdialog.h"

#include "app/commands/commentcommand.h"
#include "app/scene/graphicsitem.h"
#include "app/scene/graphicsscene.h"
#include "framework/actions/commandhandler.h"
#include "framework/frames/confirmbutton.h"
#include "framework/frames/confirmdialog.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <QTextEdit>

namespace {

TrString trString(const char* text)
{
    return TrString(QStringLiteral("CommentDialog"), QString::fromUtf8(text));
}

} // namespace

CommentDialog::CommentDialog(QWidget* parent, GraphicsScene& scene, CommandHandler& commandHandler)
    : QWidget(parent, Qt::Window)
    , scene(scene)
    , commandHandler(commandHandler)
{
    baseFrame.setupUi(this, trString("Comment"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The layout makes this member a child widget as well. Members are destroyed before the
    // QWidget base deletes its children, so it is off the child list by then.
    outer->addWidget(&baseFrame);

    auto* content = new QFrame();
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    textEdit = new QTextEdit(content);
    textEdit->setAcceptRichText(true);
    textEdit->setTextInteractionFlags(Qt::TextEditorInteraction);
    layout->addWidget(textEdit);

    ConfirmButton::ButtonRow row = ConfirmButton::createDialogButtons(
        this,
        {ConfirmButton(trString("Save"), QDialog::Accepted, ConfirmButton::Normal),
         ConfirmButton(trString("Cancel"), QDialog::Rejected, ConfirmButton::Normal)},
        [this](DialogButton*, int code) { handleButton(code); });
    layout->addWidget(row.frame);
    baseFrame.contentLayout->addWidget(content);
    hide();
}

void CommentDialog::show(GraphicsItem* item)
{
    // A null item leaves the window, its text and its id as they were.
    if (!item)
        return;
    itemId = item->getId();
    textEdit->setHtml(item->getComment());
    const QString name = QFontMetrics(font()).elidedText(item->getDisplayName(), Qt::ElideRight, 500);
    baseFrame.setHeaderText(trString("Comment %0").arg(name));
    QWidget::show();
    // A window of its own: it takes the keyboard from the canvas.
    raise();
    activateWindow();
    textEdit->setFocus();
}

void CommentDialog::finish()
{
    if (GraphicsItem* item = scene.getById(itemId)) {
        // toHtml() returns a page of markup even for an empty document, so emptiness is tested on
        // the document and passed on as an empty string.
        const QString comment = textEdit->document()->isEmpty() ? QString() : textEdit->toHtml();
        commandHandler.execute(commandHandler.create<CommentCommand>(item, comment));
    }
    // Hiding resets itemId through hideEvent, so the lookup has to come first.
    hide();
}

void CommentDialog::handleButton(int code)
{
    if (code == QDialog::Accepted) {
        finish();
        return;
    }
    if (GraphicsItem* item = scene.getById(itemId)) {
        const QString comment = item->getComment();
        // An empty comment never equals the markup of an empty editor, hence the separate test for
        // both being empty.
        const bool unchanged = (comment.isEmpty() && textEdit->document()->isEmpty()) || comment == textEdit->toHtml();
        if (!unchanged) {
            ConfirmDialog dialog(this, trString("Comment warning"),
                                 {ConfirmButton(trString("Discard"), QDialog::Accepted, ConfirmButton::Dangerous),
                                  ConfirmButton(trString("Cancel"), QDialog::Rejected, ConfirmButton::Normal)});
            // Any answer but Discard returns with the window open and the text intact.
            if (dialog.exec(tr("Are you sure you want to discard all changes?"), nullptr, QDialog::Rejected)
                != QDialog::Accepted)
                return;
        }
    }
    hide();
}

void CommentDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        finish();
        return;
    }
    event->ignore();
}

void CommentDialog::hideEvent(QHideEvent* event)
{
    // Done here rather than in finish(), so that closing the window by other means clears it too.
    itemId = -1;
    QWidget::hideEvent(event);
}
