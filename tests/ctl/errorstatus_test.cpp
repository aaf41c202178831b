// The two tables a refusal passes through: its kind names the bus error the
// rotation replies with (dbus/errornames.h), and that name the status
// rotavuectl exits with (ctl/exitstatus.h). Composed, every kind ends in the
// status rotavuectl(1) gives for it, and clients of older names keep theirs.

#include <gtest/gtest.h>

#include <QString>
#include <set>

#include "errornames.h"
#include "exitstatus.h"

namespace {

TEST(RefusalTables, EachKindHasItsOwnErrorNameAndItsDocumentedStatus) {
    const struct {
        RefusalKind kind;
        const char* name;
        int status;
    } cases[] = {
        {RefusalKind::BadArgument, "local.rotavue.Rotation1.Error.BadArgument", kCtlBadArguments},
        {RefusalKind::NotNow, "local.rotavue.Rotation1.Error.NotPossible", kCtlRefused},
        {RefusalKind::NoPort, "local.rotavue.Rotation1.Error.NoPort", kCtlNoPort},
        {RefusalKind::Busy, "local.rotavue.Rotation1.Error.Busy", kCtlRefused},
        {RefusalKind::Stopping, "local.rotavue.Rotation1.Error.Stopping", kCtlRefused},
        {RefusalKind::Failed, "local.rotavue.Rotation1.Error.Failed", kCtlFailed},
    };
    ASSERT_EQ(std::size(cases), std::size(kRefusalKinds)) << "a kind without its row";
    std::set<std::string> names;
    for (const auto& c : cases) {
        const QString name = QLatin1String(rotationbus::errorName(c.kind));
        EXPECT_EQ(name, QLatin1String(c.name));
        EXPECT_EQ(exitStatusOf(name), c.status) << c.name;
        names.insert(name.toStdString());
    }
    EXPECT_EQ(names.size(), std::size(cases)) << "two kinds share a name";
    for (RefusalKind kind : kRefusalKinds) {
        EXPECT_TRUE(names.count(rotationbus::errorName(kind))) << static_cast<int>(kind);
    }
}

// An error this rotavuectl does not know, from another or a later service,
// is a refusal now, not a bad argument or a missing rotation.
TEST(RefusalTables, AnUnknownErrorNameIsARefusalNow) {
    for (const char* name :
         {"local.rotavue.Rotation1.Error.Later", "org.freedesktop.DBus.Error.NoReply", ""}) {
        EXPECT_EQ(exitStatusOf(QLatin1String(name)), kCtlRefused) << name;
    }
}

}  // namespace
