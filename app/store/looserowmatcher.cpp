/*
 * Works out, for records that come without a table name or column order, which table each belongs
 * to and which field holds which column. Values are reduced by describe to a kind, a hash and a
 * few traits; rows, known ids and surviving column orders are then collected, and match comes
 * last, as it judges only what was added before it. It first gives a record the one table that
 * could hold it, then lays out the records of a table together, scoring the possible assignments.
 * Doubt is answered by leaving out: an empty table name for a record, -1 for a column.
 */
#include "app/store/looserowmatcher.h"

#include "app/scene/bigrational.h"
#include "app/scene/graphicsdrawitem.h"
#include "app/store/sqlqueryutils.h"
#include "app/store/tabledefinitions.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QImageReader>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTransform>
#include <QUrl>

#include <algorithm>
#include <functional>

namespace {

// What a text looks like, for the columns that prefer one look.
enum Trait : quint32
{
    // Bits, because one text can have several looks: "red" is both a Color and a Word.
    Empty = 0x1,
    Version = 0x2,  // 2.0.3
    Md5 = 0x4,      // 32 lower-case hex digits
    Color = 0x8,    // a colour's name, or empty for none
    Location = 0x10, // an absolute path or an address
    Word = 0x20,    // a short format name
    Markup = 0x40,  // a note's HTML
    Invalid = 0x80, // the "no image transform" mark
};

// What a column expects beyond the kinds of value it takes.
enum class Role
{
    Id,
    Any,
    Version,
    Md5,
    Location,
    Word,
    Flag, // 0 or 1
    SourceType,
    Width,
    Height,
    Name,
    Comment,
    Opacity,
    Parent,
    ImageRef,
    Speed,
    NoteText,
    LegacyTextColor,
    Color,
    ImageTransform,
    FixedSize,
};

// kinds is a mask of Kind bits that a field's kind is tested against; role adds the stricter
// checks made in fits and the points given in preference.
struct Column
{
    QString name;
    quint16 kinds = 0;
    Role role = Role::Any;
};

using K = LooseRowMatcher::Kind;

// The columns whose values the declared SQL type does not describe: streamed
// values, and texts and integers of a known look.
const QHash<QString, Column>& columnForms()
{
    // Keyed by table and column joined with a dot. The name stays empty here and is filled in by
    // columnOf. Opacity and speed take integers as well as reals, since a whole 1.0 can arrive as
    // the integer 1.
    static const QHash<QString, Column> forms = [] {
        const auto form = [](quint16 kinds, Role role) { return Column{QString(), kinds, role}; };
        const quint16 text = K::Text;
        const quint16 integer = K::Integer;
        return QHash<QString, Column>{
            {QStringLiteral("metadata.application_version"), form(text, Role::Version)},
            {QStringLiteral("metadata.scene_rect"), form(K::RectF, Role::Any)},
            {QStringLiteral("metadata.view_transform"), form(K::Transform, Role::Any)},
            {QStringLiteral("metadata.last_save_path"), form(text, Role::Location)},
            {QStringLiteral("metadata.last_load_path"), form(text, Role::Location)},
            {QStringLiteral("metadata.last_load_checksum"), form(text, Role::Md5)},
            {QStringLiteral("metadata.saved"), form(integer, Role::Flag)},
            {QStringLiteral("items.name"), form(text, Role::Name)},
            {QStringLiteral("items.transform"), form(K::Transform, Role::Any)},
            {QStringLiteral("items.sort_order"), form(K::Order, Role::Any)},
            {QStringLiteral("items.opacity"), form(K::Integer | K::Real, Role::Opacity)},
            {QStringLiteral("items.parent"), form(integer, Role::Parent)},
            {QStringLiteral("items.locked"), form(integer, Role::Flag)},
            {QStringLiteral("items.comment"), form(text, Role::Comment)},
            {QStringLiteral("items_images.image"), form(integer, Role::ImageRef)},
            {QStringLiteral("items_images.image_transform"), form(K::Transform | K::Text, Role::ImageTransform)},
            {QStringLiteral("items_images.image_bounds"), form(K::Path, Role::Any)},
            {QStringLiteral("items_images.playback_speed"), form(K::Integer | K::Real, Role::Speed)},
            {QStringLiteral("items_notes.text"), form(text, Role::NoteText)},
            {QStringLiteral("items_notes.text_color"), form(text, Role::LegacyTextColor)},
            {QStringLiteral("items_notes.background_color"), form(text, Role::Color)},
            {QStringLiteral("items_notes.fixed_size"), form(K::SizeF | K::Text, Role::FixedSize)},
            {QStringLiteral("items_drawings.strokes"), form(K::Strokes, Role::Any)},
            {QStringLiteral("items_groups.background_color"), form(text, Role::Color)},
            {QStringLiteral("images.origin"), form(text, Role::Location)},
            {QStringLiteral("images.source"), form(text, Role::Location)},
            {QStringLiteral("images.format"), form(text, Role::Word)},
            {QStringLiteral("images.checksum"), form(text, Role::Md5)},
            {QStringLiteral("images.source_type"), form(integer, Role::SourceType)},
            {QStringLiteral("images.width"), form(integer, Role::Width)},
            {QStringLiteral("images.height"), form(integer, Role::Height)},
        };
    }();
    return forms;
}

Column columnOf(const QString& table, const QString& name, const QString& declared)
{
    // A listed form wins over the declared type, which says nothing of a value's look or of
    // streamed contents.
    const auto found = columnForms().constFind(table + QLatin1Char('.') + name);
    if (found != columnForms().cend())
        return Column{name, found->kinds, found->role};
    const QString type = declared.toUpper();
    // Must be tested before plain INTEGER, which is a prefix of it: otherwise the key would get
    // Role::Any and lose its tie to the row's id.
    if (type.startsWith(QLatin1String("INTEGER PRIMARY KEY")))
        return Column{name, K::Null | K::Integer, Role::Id};
    if (type.startsWith(QLatin1String("INTEGER")))
        return Column{name, K::Integer, Role::Any};
    // SQLite writes a whole REAL as an integer into the record.
    if (type.startsWith(QLatin1String("REAL")))
        return Column{name, K::Integer | K::Real, Role::Any};
    if (type.startsWith(QLatin1String("TEXT")))
        return Column{name, K::Text, Role::Any};
    return Column{name, K::Blob, Role::Any};
}

// A table's columns on disk in a fixed order of this matcher's, "id" first.
QList<Column> tableColumns(const QString& table)
{
    QList<Column> columns;
    const QHash<QString, QString> definition = TableDefinitions.value(table);
    QList<QString> names;
    for (auto it = definition.cbegin(); it != definition.cend(); ++it) {
        if (!isMemoryColumn(it.key()))
            names.append(it.key());
    }
    // QHash iterates in no dependable order, so the names are sorted to give columns() and match()
    // the same positions: name, locked, id becomes id, locked, name.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        if ((a == QLatin1String("id")) != (b == QLatin1String("id")))
            return a == QLatin1String("id");
        return a < b;
    });
    for (const QString& name : std::as_const(names))
        columns.append(columnOf(table, name, definition.value(name)));
    return columns;
}

quint32 textTraits(const QString& text)
{
    static const QRegularExpression version(QStringLiteral("^\\d+(\\.\\d+){1,3}$"));
    static const QRegularExpression md5(QStringLiteral("^[0-9a-f]{32}$"));
    static const QRegularExpression word(QStringLiteral("^[A-Za-z0-9]{1,8}$"));
    // An empty text also counts as a colour, so that the colour columns, which demand that trait
    // in fits, accept it.
    if (text.isEmpty())
        return Empty | Color;
    quint32 traits = 0;
    // The tests are independent and their bits add up. A version needs at least one dot, so
    // "2.0.3" passes and "12" does not, though "12" is a Word.
    if (version.match(text).hasMatch())
        traits |= Version;
    if (md5.match(text).hasMatch())
        traits |= Md5;
    if (QColor::isValidColor(text))
        traits |= Color;
    if (LooseRowMatcher::namesLocation(text))
        traits |= Location;
    if (word.match(text).hasMatch())
        traits |= Word;
    if (text.contains(QLatin1Char('<')) && text.contains(QLatin1Char('>')))
        traits |= Markup;
    if (text == QLatin1String("invalid"))
        traits |= Invalid;
    return traits;
}

LooseRowMatcher::Kind streamedKind(const QVariant& value)
{
    const int type = value.typeId();
    if (type == QMetaType::QTransform)
        return K::Transform;
    if (type == QMetaType::QSizeF)
        return K::SizeF;
    if (type == QMetaType::QRectF)
        return K::RectF;
    if (type == qMetaTypeId<QPainterPath>())
        return K::Path;
    if (type == qMetaTypeId<BigRational>())
        return K::Order;
    if (type == qMetaTypeId<QList<GraphicsDrawItem::Stroke>>())
        return K::Strokes;
    // No column takes this kind, so such a value rules out every table laid out by guessing; only
    // a column that the file has and the store lacks can hold it.
    return K::OtherStreamed;
}

// The ids that count as existing images and items when preference scores a reference to one.
struct Context
{
    const QSet<qint64>& images;
    const QSet<qint64>& items;
};

QSize rowImageSize(const LooseRowMatcher::Row& row)
{
    // The first blob recognised as an image decides; without one the returned size is invalid and
    // neither width nor height earns points.
    for (const LooseRowMatcher::Field& field : row.fields) {
        if (field.kind == K::Blob && field.imageSize.isValid())
            return field.imageSize;
    }
    return QSize();
}

// Whether the column can hold the field at all.
bool fits(const Column& column, const LooseRowMatcher::Field& field, const LooseRowMatcher::Row& row)
{
    // SQLite keeps NULL in the record for an INTEGER PRIMARY KEY, because the value is the row id
    // itself. A number is accepted only if it repeats that id, which makes this the strictest
    // column.
    if (column.role == Role::Id)
        return field.kind == K::Null || (field.kind == K::Integer && field.integer == row.id);
    // A null is no evidence against any column but the id, so a record with many nulls may fit
    // several tables.
    if (field.kind == K::Null)
        return true;
    if (!(column.kinds & field.kind))
        return false;
    // Roles listed here can refuse a value of the right kind. The other roles only steer the
    // score, so an unusual value there never costs a record its table.
    switch (column.role) {
    case Role::Flag:
        return field.integer == 0 || field.integer == 1;
    case Role::Color:
    case Role::LegacyTextColor:
        return field.traits & Color;
    case Role::ImageTransform:
        return field.kind != K::Text || (field.traits & Invalid);
    case Role::FixedSize:
        return field.kind != K::Text || (field.traits & Empty);
    default:
        return true;
    }
}

// How well the field looks like what the column holds: only compared
// between ways of laying out the same records.
int preference(const Column& column, const LooseRowMatcher::Field& field, const LooseRowMatcher::Row& row,
               const Context& context)
{
    // Points are added up over the records of a group, so a look that holds in all of them
    // outweighs a chance match in one. Stronger evidence earns more: 3 for a matching image size
    // or a known image id, 1 for a mere path or a non-empty name.
    const bool text = field.kind == K::Text;
    const bool number = field.kind == K::Integer || field.kind == K::Real;
    // Whole reals may arrive as integers, so both kinds are compared as one number.
    const double value = field.kind == K::Real ? field.real : double(field.integer);
    switch (column.role) {
    case Role::Version:
        return text && (field.traits & Version) ? 2 : 0;
    case Role::Md5:
        return text && (field.traits & Md5) ? 2 : 0;
    case Role::Location:
        return text && (field.traits & Location) ? 1 : 0;
    case Role::Word:
        return text && (field.traits & Word) && !(field.traits & Md5) ? 2 : 0;
    case Role::SourceType:
        return field.kind == K::Integer && (field.integer == 0 || field.integer == 1) ? 1 : 0;
    case Role::Width:
    case Role::Height: {
        // The row's own picture tells width from height: with a 640 by 480 image, 640 earns 3
        // points as width and none as height, so swapping the two fields loses 6.
        const QSize size = rowImageSize(row);
        const int expected = column.role == Role::Width ? size.width() : size.height();
        return size.isValid() && field.kind == K::Integer && field.integer == expected ? 3 : 0;
    }
    case Role::Name:
        return text && !(field.traits & Empty) ? 1 : 0;
    case Role::Comment:
        return text && (field.traits & Empty) ? 1 : 0;
    case Role::Opacity:
        // 1 earns two points, 0 or 0.4 one, and 7 none, though fits would still allow it.
        return number && value >= 0 && value <= 1 ? (value == 1 ? 2 : 1) : 0;
    case Role::Parent:
        return field.kind == K::Integer && (field.integer == -1 || context.items.contains(field.integer)) ? 2 : 0;
    case Role::ImageRef:
        return field.kind == K::Integer && context.images.contains(field.integer) ? 3 : 0;
    case Role::Speed:
        return number && value == 1 ? 2 : 0;
    case Role::NoteText:
        return text && (field.traits & Markup) ? 2 : 0;
    case Role::LegacyTextColor:
        // The item writer leaves it out; only old files fill it.
        return field.kind == K::Null ? 1 : 0;
    default:
        return 0;
    }
}

// Whether every column can take a field of its own, each field used once:
// Kuhn's augmenting paths over the columns.
bool hasLayout(const QList<QList<bool>>& fit)
{
    const int count = int(fit.size());
    // Field f belongs to column owner[f], or to none while that is -1. A column keeps a field once
    // it has one, though a later column may push it to another.
    QList<int> owner(count, -1); // field to column
    std::function<bool(int, QList<bool>&)> place = [&](int column, QList<bool>& seen) {
        for (int field = 0; field < count; ++field) {
            if (!fit[column][field] || seen[field])
                continue;
            seen[field] = true;
            // A taken field is freed if its owner can move. If column 0 fits fields 0 and 1 and
            // column 1 only field 0, column 0 first takes 0; column 1 then asks for 0, column 0
            // moves to 1, and both are placed.
            if (owner[field] < 0 || place(owner[field], seen)) {
                owner[field] = column;
                return true;
            }
        }
        return false;
    };
    for (int column = 0; column < count; ++column) {
        // Fresh for each column: within one search it stops the recursion from visiting a field
        // twice, but a field that failed earlier may be free to move now.
        QList<bool> seen(count, false);
        if (!place(column, seen))
            return false;
    }
    return true;
}

// Lays out the records of one table that share one file order: every way of
// giving each column a field that all records allow is scored, and of the
// best ways the columns on which they disagree are left out. Fields whose
// values are the same in every record are interchangeable and tried once.
// Returns an empty list when no way fits every record, or when there are too
// many ways to weigh.
QList<int> layOut(const QList<Column>& columns, const QList<const LooseRowMatcher::Row*>& group,
                  const Context& context)
{
    const int count = int(columns.size());
    // fit[c][f] starts true and is cleared by the first record that refuses the pair, so one
    // record is enough to forbid it for the whole group. Each row must have exactly as many fields
    // as there are columns; match sees to that before it builds the group.
    QList<QList<bool>> fit(count, QList<bool>(count, true));
    QList<QList<int>> score(count, QList<int>(count, 0));
    for (const LooseRowMatcher::Row* row : group) {
        for (int c = 0; c < count; ++c) {
            for (int f = 0; f < count; ++f) {
                // A forbidden pair keeps the points it had so far, which does no harm: the search
                // below never picks it.
                if (!fit[c][f])
                    continue;
                const LooseRowMatcher::Field& field = row->fields[f];
                fit[c][f] = fits(columns[c], field, *row);
                score[c][f] += preference(columns[c], field, *row, context);
            }
        }
    }
    // A cheap test that spares the exhaustive search when no complete assignment exists.
    if (!hasLayout(fit))
        return {};
    // Image items mostly show images of their own: a field that names a
    // different image in every record is likelier the reference than one
    // that holds the same number throughout.
    if (group.size() > 1) {
        for (int c = 0; c < count; ++c) {
            if (columns[c].role != Role::ImageRef)
                continue;
            for (int f = 0; f < count; ++f) {
                QSet<quint64> values;
                for (const LooseRowMatcher::Row* row : group)
                    values.insert(row->fields[f].hash);
                // With one record every field would pass, hence the size check above. For three
                // records, a field holding 4, 7, 9 and one holding 1, 1, 1 both earn 9 points if
                // all are known images; this adds 3 to the first only.
                if (values.size() == group.size())
                    score[c][f] += int(group.size());
            }
        }
    }

    // Equal fields share the lowest index among them, so comparing two entries of same tells
    // whether two fields are interchangeable. If fields 2, 5 and 6 are null in every record, all
    // three entries are 2.
    QList<int> same(count); // the first field with the same values in every record
    for (int f = 0; f < count; ++f) {
        same[f] = f;
        for (int g = 0; g < f; ++g) {
            const bool equal = std::all_of(group.cbegin(), group.cend(), [&](const LooseRowMatcher::Row* row) {
                return row->fields[f].kind == row->fields[g].kind && row->fields[f].hash == row->fields[g].hash;
            });
            if (equal) {
                same[f] = g;
                break;
            }
        }
    }

    // The number of assignments can grow with the factorial of the column count, so the search is
    // bounded. Going over the limit discards the result, since the best way may be among those not
    // tried.
    constexpr int stepLimit = 200000;
    int steps = 0;
    int best = std::numeric_limits<int>::min();
    QList<QList<int>> bestLayouts;
    QList<int> layout(count, -1);
    QList<bool> used(count, false);
    // Gives column its field, then recurses to the next column with the points so far. used is
    // undone on the way back; layout needs no reset, as each entry is overwritten before a
    // complete layout is recorded.
    std::function<void(int, int)> walk = [&](int column, int total) {
        if (++steps > stepLimit)
            return;
        if (column == count) {
            // A better total drops the earlier layouts and an equal one joins them, so all ties
            // are there to be compared below.
            if (total > best) {
                best = total;
                bestLayouts.clear();
            }
            if (total == best)
                bestLayouts.append(layout);
            return;
        }
        for (int f = 0; f < count; ++f) {
            if (used[f] || !fit[column][f])
                continue;
            // Of interchangeable fields only the first unused one.
            bool earlier = false;
            // Without this, three equal fields over three columns that take them would give six
            // layouts with the same values; with it only one is tried, which also saves steps.
            for (int g = 0; g < f && !earlier; ++g)
                earlier = !used[g] && same[g] == same[f] && fit[column][g];
            if (earlier)
                continue;
            used[f] = true;
            layout[column] = f;
            walk(column + 1, total + score[column][f]);
            used[f] = false;
        }
    };
    walk(0, 0);
    if (steps > stepLimit || bestLayouts.isEmpty())
        return {};

    // Keeps what all the best layouts agree on. images.origin and images.source, for instance,
    // have the same form, so swapping their fields never changes the score: unless the values are
    // equal in every record, both end up as -1.
    QList<int> settled = bestLayouts.first();
    for (const QList<int>& other : std::as_const(bestLayouts)) {
        for (int c = 0; c < count; ++c) {
            // Compares by same and not by index, since equal fields give the column the same value
            // either way. The test for -1 comes first because a column once given up stays so and
            // must not be used as an index.
            if (settled[c] >= 0 && same[other[c]] != same[settled[c]])
                settled[c] = -1;
        }
    }
    return settled;
}

} // namespace

LooseRowMatcher::Field LooseRowMatcher::describe(const QVariant& value)
{
    Field field;
    // Nulls return before the hash is mixed, so they all compare equal and are interchangeable in
    // layOut.
    if (!value.isValid() || value.isNull())
        return field;
    switch (value.typeId()) {
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        field.kind = Blob;
        field.hash = qHash(bytes);
        QBuffer buffer;
        buffer.setData(bytes);
        QImageReader reader(&buffer);
        // Only the size is asked for, not the pixels. A blob that is no readable image keeps an
        // invalid size and is still a Blob.
        if (reader.canRead())
            field.imageSize = reader.size();
        break;
    }
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        field.kind = Integer;
        field.integer = value.toLongLong();
        field.hash = qHash(field.integer);
        break;
    case QMetaType::Double:
        field.kind = Real;
        field.real = value.toDouble();
        field.hash = qHash(field.real);
        break;
    default: {
        const QString text = value.toString();
        field.hash = qHash(text);
        // A leading null character marks a candidate for a streamed value. If it cannot be turned
        // into one, it is treated as ordinary text.
        const QVariant streamed = text.isEmpty() || text.at(0) != QChar(0) ? QVariant() : stringToQvariant(text);
        if (streamed.isValid()) {
            field.kind = streamedKind(streamed);
        } else {
            field.kind = Text;
            field.traits = textTraits(text);
        }
        break;
    }
    }
    // Mixing in the kind keeps the integer 1 and the text "1" from passing for the same value
    // where layOut compares hashes.
    field.hash = qHashMulti(0, field.kind, field.hash);
    return field;
}

bool LooseRowMatcher::namesLocation(const QString& text)
{
    if (QDir::isAbsolutePath(text))
        return true;
    const QUrl url(text, QUrl::StrictMode);
    // A scheme alone is not enough: note:abc parses as a URL but has neither a host nor a local
    // file, so it is refused.
    return url.isValid() && !url.scheme().isEmpty() && (!url.host().isEmpty() || url.isLocalFile());
}

QList<QString> LooseRowMatcher::tables()
{
    QList<QString> names = TableDefinitions.keys();
    std::sort(names.begin(), names.end());
    return names;
}

// The order is that of Match::fields: entry i there is the index, in the record, of the field for
// column i here, or -1 when it stays unknown.
QList<QString> LooseRowMatcher::columns(const QString& table)
{
    QList<QString> names;
    for (const Column& column : tableColumns(table))
        names.append(column.name);
    return names;
}

// From then on match tests records against this table by the given order alone instead of
// searching for a layout. A second call for the same table replaces the order.
void LooseRowMatcher::setFileColumns(const QString& table, const QList<QString>& columns)
{
    fileColumns.insert(table, columns);
}

// Adds to the ids given before, duplicates collapsing. match consults those of images and items,
// so that a reference to a row not among the added records still counts.
void LooseRowMatcher::addKnownIds(const QString& table, const QList<qint64>& ids)
{
    QSet<qint64>& known = knownIds[table];
    for (qint64 id : ids)
        known.insert(id);
}

// The order of the calls matters to the caller: match returns its results in the same order.
void LooseRowMatcher::addRow(Row row)
{
    rows.append(std::move(row));
}

// Returns one entry for each added row, with an empty table if it could not be placed. It works on
// copies and locals, so it can be called again after more rows have been added.
QList<LooseRowMatcher::Match> LooseRowMatcher::match() const
{
    QHash<QString, QList<Column>> columnsOf;
    for (const QString& table : tables())
        columnsOf.insert(table, tableColumns(table));

    // A table whose schema survived lays its records out by the file's own
    // order: a column the store no longer has takes any value and is left out.
    const auto fileLayout = [&](const QString& table, const Row& row) -> QList<int> {
        const QList<QString> order = fileColumns.value(table);
        const QList<Column>& columns = columnsOf[table];
        // An empty list means that the record does not fit. A layout of only -1 is not empty, so
        // the record still fits when the file's columns are all unknown to the store.
        if (order.size() != row.fields.size())
            return {};
        QList<int> layout(columns.size(), -1);
        for (int f = 0; f < order.size(); ++f) {
            const auto column = std::find_if(columns.cbegin(), columns.cend(),
                                             [&](const Column& c) { return c.name == order[f]; });
            if (column == columns.cend())
                continue;
            // One refused value rules the table out, as there is no other order to try.
            if (!fits(*column, row.fields[f], row))
                return {};
            layout[column - columns.cbegin()] = f;
        }
        return layout;
    };

    // First the table of every record, by what it can hold at all.
    QList<Match> matches(rows.size());
    QList<QList<int>> fixedLayouts(rows.size());
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const Row& row = rows[r];
        QList<QString> candidates;
        for (auto it = columnsOf.cbegin(); it != columnsOf.cend(); ++it) {
            if (fileColumns.contains(it.key())) {
                const QList<int> layout = fileLayout(it.key(), row);
                if (!layout.isEmpty()) {
                    candidates.append(it.key());
                    // Read later only if this table turns out to be the sole candidate, so a
                    // second table overwriting it does no harm.
                    fixedLayouts[r] = layout;
                }
                continue;
            }
            const QList<Column>& columns = it.value();
            // Without the file's own order, a missing or surplus field cannot be assigned to a
            // column, so the counts must agree.
            if (columns.size() != row.fields.size())
                continue;
            QList<QList<bool>> fit(columns.size(), QList<bool>(columns.size()));
            for (int c = 0; c < columns.size(); ++c) {
                for (int f = 0; f < columns.size(); ++f)
                    fit[c][f] = fits(columns[c], row.fields[f], row);
            }
            if (hasLayout(fit))
                candidates.append(it.key());
        }
        // A record that two tables could hold goes to neither.
        if (candidates.size() == 1)
            matches[r].table = candidates.first();
    }

    // The ids that the records refer to, among those found and those kept.
    QHash<QString, QSet<qint64>> ids = knownIds;
    // Done before any layout is chosen, because scoring a parent or an image reference needs the
    // ids from all records. A record that loses its table further down still counts here.
    for (qsizetype r = 0; r < rows.size(); ++r) {
        if (!matches[r].table.isEmpty())
            ids[matches[r].table].insert(rows[r].id);
    }
    const Context context{ids[QStringLiteral("images")], ids[QStringLiteral("items")]};

    // Then the layout of each table's records, all of them together, as they
    // share the file's order; a record that keeps them from agreeing is laid
    // out alone.
    for (auto it = columnsOf.cbegin(); it != columnsOf.cend(); ++it) {
        QList<const Row*> group;
        QList<qsizetype> indexes;
        for (qsizetype r = 0; r < rows.size(); ++r) {
            if (matches[r].table != it.key())
                continue;
            if (fileColumns.contains(it.key())) {
                matches[r].fields = fixedLayouts[r];
                continue;
            }
            group.append(&rows[r]);
            // Runs parallel to group, to lead from a position there back to the row's entry in
            // matches.
            indexes.append(r);
        }
        if (group.isEmpty())
            continue;
        const QList<int> together = layOut(it.value(), group, context);
        for (qsizetype i = 0; i < group.size(); ++i) {
            // One odd record can make the common layout fail for all. Alone, each is judged on its
            // own values, without the bonus for differing image references; those that still have
            // no layout lose their table, the others keep theirs.
            const QList<int> layout = together.isEmpty() ? layOut(it.value(), {group[i]}, context) : together;
            if (layout.isEmpty())
                matches[indexes[i]].table.clear();
            else
                matches[indexes[i]].fields = layout;
        }
    }
    return matches;
}
