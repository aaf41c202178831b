#pragma once

// What a broker takes as a topic, a client id or a user name, asked of
// libmosquitto itself. Text it refuses would not fail where it is written:
// the connection, or a subscription, would fail with "Malformed UTF-8" long
// after the start, and an alert on such a topic would never come.

#include <QString>

// "" when the broker takes `text`, else why not, naming the character
// ("U+0001 is a control character").
QString brokerTextProblem(const QString& text);

// Whether libmosquitto takes `topic` to publish to (no wildcards) or
// `filter` to subscribe to, and its text.
bool isPublishTopic(const QString& topic);
bool isSubscriptionFilter(const QString& filter);

// `text` as a message may show it: its control characters as \xNN, so that
// a line stays one line and a terminal is not steered by a file's bytes.
QString printable(const QString& text);

// Whether `topic` is one that `filter` subscribes to.
bool topicMatches(const QString& filter, const QString& topic);

// A topic as rotavued.conf gives one (ours or another program's): levels of
// any text but the wildcards, none empty, not a reserved $ topic, at most
// 200 characters.
bool isPlainTopic(const QString& topic);
