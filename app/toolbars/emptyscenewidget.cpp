#include "app/toolbars/emptyscenewidget.h"

#include "app/toolbars/emptysceneicon.h"
#include "framework/core/translator.h"
#include "framework/widgets/overlaylayoutprovider.h"
#include "framework/widgets/richtextlabel.h"

#include <QBoxLayout>
#include <QEvent>
#include <QPushButton>

EmptySceneWidget::EmptySceneWidget(QWidget* parent)
    : QFrame(parent)
{
    mainLayout = new QBoxLayout(QBoxLayout::TopToBottom, this);
    mainLayout->setContentsMargins(20, 20, 20, 20);
    mainLayout->setSpacing(0);

    iconWidget = new EmptySceneIcon();
    mainLayout->addWidget(iconWidget, 0);

    browseButton = new QPushButton(this);
    browseButton->setObjectName(QStringLiteral("primary"));
    mainLayout->addWidget(browseButton, 0, Qt::AlignHCenter);
    connect(browseButton, &QPushButton::clicked, this, &EmptySceneWidget::browseRequested);

    helpLabel = new RichTextLabel(QString(), this);
    helpLabel->setObjectName(QStringLiteral("helpLink"));
    // The link only asks the window for its help; it is no address to open.
    helpLabel->setOpenExternalLinks(false);
    mainLayout->addWidget(helpLabel, 0, Qt::AlignHCenter);
    connect(helpLabel, &QLabel::linkActivated, this, [this] { emit helpRequested(); });

    if (parent)
        parent->installEventFilter(this);

    new Translator(this, [this] { retranslate(); });
    retranslate();
}

void EmptySceneWidget::retranslate()
{
    iconWidget->firstLine = tr("Drag and drop images here");
    // The second line belongs to the large form only, the one with the
    // button under it.
    iconWidget->secondLine = browseButton->isHidden() ? QString() : tr("or");
    browseButton->setText(tr("Browse"));
    helpLabel->setText(QStringLiteral("<a href=\":/help\">%1</a>").arg(tr("Help")));
    iconWidget->update();
}

void EmptySceneWidget::setLayoutProvider(OverlayLayoutProvider* provider)
{
    if (layoutProvider)
        disconnect(layoutProvider, nullptr, this, nullptr);
    layoutProvider = provider;
    if (provider)
        connect(provider, &OverlayLayoutProvider::availableRectChanged, this, &EmptySceneWidget::adjustPos);
    adjustPos();
}

void EmptySceneWidget::adjustPos()
{
    const QWidget* parent = parentWidget();
    if (!parent)
        return;
    QRect area = parent->rect();
    if (layoutProvider) {
        const QRect available = layoutProvider->availableOverlayRect().intersected(area);
        if (!available.isEmpty())
            area = available;
    }
    const int parentWidth = area.width();
    const int parentHeight = area.height();

    const bool large = parentWidth > 170 && parentHeight > 270;
    const int offset = large ? 20 : 0;

    // The parts shown and the margins both feed the size hint, so both are
    // settled before the size is final; otherwise the hint would keep the
    // size of its previous form until the parent next changes.
    browseButton->setHidden(!large);
    helpLabel->setHidden(!large);
    iconWidget->secondLine = large ? tr("or") : QString();
    iconWidget->update();

    int w = 0;
    int h = 0;
    for (int pass = 0; pass < 3; ++pass) {
        const QSize hint = sizeHint();
        w = qMin(hint.width(), parentWidth);
        h = qMin(hint.height(), parentHeight - offset);
        resize(w, h);
        const int margin = qMin(int(w * 0.1), 20);
        if (mainLayout->contentsMargins() == QMargins(margin, margin, margin, margin))
            break;
        mainLayout->setContentsMargins(margin, margin, margin, margin);
    }

    // Lowered by the offset, but never past the bottom of the free area.
    const int y = qMin((parentHeight - 1) / 2 - (h - 1) / 2 + offset, parentHeight - h);
    move(area.left() + (parentWidth - 1) / 2 - (w - 1) / 2, area.top() + y);
}

bool EmptySceneWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget()) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::LayoutRequest:
            adjustPos();
            break;
        default:
            break;
        }
    }
    return false;
}
