/*
 * Points XDG_CONFIG_HOME at a temporary folder for the object's lifetime and restores the earlier
 * state on destruction. The variable belongs to the whole process, so two of these objects must be
 * destroyed in the reverse order of their creation.
 */
#pragma once
// fwupdate.dat in a configuration folder of the test's own.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

class CConfigHome {
public:
    CConfigHome() : m_strWas(qEnvironmentVariable("XDG_CONFIG_HOME")) {
        // An unset variable and an empty one both read as an empty string, so the destructor needs
        // this flag to choose between setting and unsetting.
        m_bHad = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8());
    }
    ~CConfigHome() {
        if (m_bHad)
            qputenv("XDG_CONFIG_HOME", m_strWas.toUtf8());
        else
            qunsetenv("XDG_CONFIG_HOME");
    }
    CConfigHome(const CConfigHome&) = delete;
    CConfigHome& operator=(const CConfigHome&) = delete;

    QString Home() const { return m_dir.path(); }
    QString FilePath() const { return m_dir.path() + QStringLiteral("/qvl/fwupdate.dat"); }
    // A failed ASSERT leaves only this function; the calling test runs on unless it checks for the
    // failure.
    void Write(const QByteArray& bytes) const {
        ASSERT_TRUE(QDir().mkpath(m_dir.path() + QStringLiteral("/qvl")));
        QFile file(FilePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    QByteArray Read() const {
        QFile file(FilePath());
        // The marker text lets a test tell an absent file from an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    bool Exists() const { return QFile::exists(FilePath()); }

private:
    QTemporaryDir m_dir;
    QString m_strWas;
    bool m_bHad = false;
};
