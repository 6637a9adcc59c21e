#pragma once

#include "framework/core/error.h"
#include "framework/frames/baseframe.h"
#include "framework/widgets/itemviewstyle.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QWidget>

class CheckBox;
class DialogButton;
class QStandardItemModel;
class RelinkTableDelegate;
class TreeView;

// Lists the linked images whose files could not be loaded, grouped by
// folder, and lets the user point one image, or a whole folder of them, at a
// new location. The dialog only presents and collects: it reports requests
// through its signals and shows the results the window feeds back per item.
// It is not modal; hiding it, however it happens, ends the relinking pass.
class RelinkDialog : public QWidget, public ItemViewStyleProperties
{
    Q_OBJECT
    ITEM_VIEW_STYLE_PROPERTIES
    // Kept by the delegate, which draws with them.
    Q_PROPERTY(QColor failColor READ getFailColor WRITE setFailColor)
    Q_PROPERTY(QColor notFoundColor READ getNotFoundColor WRITE setNotFoundColor)
    Q_PROPERTY(QColor relinkedColor READ getRelinkedColor WRITE setRelinkedColor)

public:
    // One missing image resource and the items that show it.
    struct MissingImage
    {
        Error reason;          // why it is missing; no error once relinked
        QString path;          // the file it was loaded from, or a name
        QList<qint64> itemIds; // the image items that show it
    };

    // One folder of the listing. The key holds the folder's non-empty path
    // parts, each followed by "/"; the root group's key is empty.
    struct RelinkGroup
    {
        QString path;
        QList<MissingImage> images;    // those whose folder key is exactly this one
        QList<RelinkGroup> children;   // sub-folders
    };

    enum Column : int { StateColumn = 0, PathColumn = 1, ButtonColumn = 2 };

    explicit RelinkDialog(QWidget* parent);

    // Lists the images, grouped by folder, and shows the dialog; returns at
    // once.
    void exec(QList<RelinkDialog::MissingImage> images);
    // Shows the item's row as busy, or again with its reason.
    void setLoading(qint64 itemId, bool loading);
    // The row's new reason, shown at the next setLoading(id, false).
    void setRowState(qint64 itemId, Error state);

    // The list given to exec, sorted by path; later states are not in it.
    QList<RelinkDialog::MissingImage> getPassedImages() const { return passedImages; }
    bool deleteUnresolvedChecked() const { return deleteUnresolved; }
    // Deletes the dialog once none of its own requests is under way: a
    // request may run a modal dialog, in whose event loop the pass can end.
    void dispose();

    // For the window's tests and owners.
    const RelinkGroup& getRootGroup() const { return rootGroup; }
    QStandardItemModel* getModel() const { return model; }
    TreeView* getTable() const { return table; }
    RelinkTableDelegate* getDelegate() const { return delegate; }
    CheckBox* getDeleteUnresolvedBox() const { return deleteUnresolvedBox; }
    DialogButton* getDoneButton() const { return doneButton; }
    BaseFrame& getFrame() { return frame; }

    // Where an image of a relinked folder is looked for: `imagePath` whose
    // folder begins with the group's key, with that part replaced by
    // `folder`, one "/" and the rest. An image outside the key keeps its
    // path.
    static QString relinkedPath(const QString& imagePath, const QString& groupPath, const QString& folder);
    // The group's folder as its images' paths write it ("/a/b/" for the key
    // "a/b/"); empty for a group without images.
    static QString folderOf(const RelinkGroup& group);

    QColor getFailColor() const;
    QColor getNotFoundColor() const;
    QColor getRelinkedColor() const;
    void setFailColor(const QColor& color);
    void setNotFoundColor(const QColor& color);
    void setRelinkedColor(const QColor& color);

signals:
    // The Re-link button of an image row, with a copy of the row's image.
    void relinkRequested(RelinkDialog::MissingImage image);
    // The Re-link folder button of a group row.
    void massRelinkRequested(RelinkDialog::RelinkGroup* group);
    // Every time the dialog hides, closing included.
    void relinkingDone();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void itemViewStyleChanged() override;

private:
    void setupUi();
    void buildTree();
    void addRows(RelinkGroup& group, int depth, const QString& parentFolder, int& pathWidth);
    void handleButton(const QModelIndex& index);
    void finish();
    void endRequest();
    void showRowReason(int row);
    // Where the key's folder parts end in the path, just after the last
    // one's "/"; -1 when the path does not begin with them.
    static int keyEnd(const QString& imagePath, const QString& groupPath);

    BaseFrame frame;
    TreeView* table = nullptr;
    RelinkTableDelegate* delegate = nullptr;
    QStandardItemModel* model = nullptr;
    CheckBox* deleteUnresolvedBox = nullptr;
    DialogButton* doneButton = nullptr;
    RelinkGroup rootGroup;
    QHash<qint64, int> rowOfItem;
    QHash<int, MissingImage*> imageOfRow; // into rootGroup's tree
    QHash<int, RelinkGroup*> groupOfRow;  // into rootGroup's tree
    bool deleteUnresolved = false;
    QList<MissingImage> passedImages;
    // Requests of the dialog that have not returned yet.
    int busy = 0;
    bool disposeRequested = false;
};

Q_DECLARE_METATYPE(RelinkDialog::MissingImage)
Q_DECLARE_METATYPE(RelinkDialog::RelinkGroup*)
