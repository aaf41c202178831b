// The interface served on the bus is the XML's own, generated from it: what a
// client introspects is the file, member by member and in its order.

#include <QFile>
#include <QXmlStreamReader>

#include "busfixture.h"
#include "rotation1adaptor.h"

namespace {

// The elements inside the rotation's interface, in order, each with its
// attributes (sorted) and its depth: methods, their arguments, properties and
// the annotations that give their Qt types.
std::vector<std::string> interfaceElements(const QString& xml) {
    std::vector<std::string> found;
    QXmlStreamReader reader(xml);
    int depth = 0;  // inside the interface; 0 outside
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isEndElement() && depth > 0) --depth;
        if (!reader.isStartElement()) continue;
        const auto attributes = reader.attributes();
        if (depth > 0) {
            std::vector<std::string> pairs;
            for (const QXmlStreamAttribute& a : attributes) {
                pairs.push_back(a.name().toString().toStdString() + "=" +
                                a.value().toString().toStdString());
            }
            std::sort(pairs.begin(), pairs.end());
            std::string line = std::string(depth, ' ') + reader.name().toString().toStdString();
            for (const std::string& pair : pairs) line += " " + pair;
            found.push_back(line);
            ++depth;
        } else if (reader.name() == QLatin1String("interface") &&
                   attributes.value(QLatin1String("name")) ==
                       QLatin1String(rotationbus::kInterface)) {
            depth = 1;
        }
    }
    return found;
}

TEST_F(BusFixture, TheServedInterfaceIsTheXmlInItsOrder) {
    QFile file(QStringLiteral(ROTATION_INTERFACE_XML));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto described = interfaceElements(QString::fromUtf8(file.readAll()));
    const QDBusMessage reply =
        call(QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
    ASSERT_EQ(errorOf(reply), "");
    const auto served = interfaceElements(reply.arguments().at(0).toString());
    EXPECT_GT(described.size(), 20u);
    EXPECT_EQ(served, described);
}

// The generated adaptor reads each property of the XML from the object by its
// bus name; one the object lacks would be served as 0 or "" for ever.
TEST(RotationBusObjectMembers, EveryPropertyOfTheXmlIsTheObjects) {
    const QMetaObject& adaptor = Rotation1Adaptor::staticMetaObject;
    const QMetaObject& object = RotationBusObject::staticMetaObject;
    for (int i = adaptor.propertyOffset(); i < adaptor.propertyCount(); ++i) {
        const QMetaProperty served = adaptor.property(i);
        const int index = object.indexOfProperty(served.name());
        ASSERT_GE(index, 0) << served.name();
        EXPECT_EQ(object.property(index).metaType(), served.metaType()) << served.name();
    }
}

}  // namespace
