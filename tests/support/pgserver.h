// A PostgreSQL server of the test's own: a new cluster (initdb) in a temporary folder, listening
// on a Unix socket in that folder alone, with trust for local connections; started and stopped by
// the test and removed at the end. PostgreSQL refuses to run as root, so under root (CI) the
// server runs as the "postgres" user that Debian's package makes.
#pragma once

#include <string>
#include <vector>

class PgServer {
public:
    // Where Debian's server programs are ("/usr/lib/postgresql/15/bin"); empty when not installed.
    static std::string Programs();

    // Whether each commit waits for the disk: not for a test (faster), as a real server does for a
    // benchmark of one.
    enum class Durability { NoFsync, Fsync };
    // Makes the cluster; Made() says whether it worked.
    explicit PgServer(Durability durability = Durability::NoFsync, int maxConnections = 100);
    ~PgServer();
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    bool Made() const { return mbMade; }
    bool Start();  // true once it runs (also when it already did)
    void Stop();
    // A connection string for database dbname (made by MakeDatabase).
    std::string Connection(const std::string& dbname = "postgres") const;
    bool MakeDatabase(const std::string& dbname);

private:
    bool Run(const std::string& program, const std::vector<std::string>& arguments) const;
    std::string mFolder;
    Durability mDurability;
    int mMaxConnections;
    bool mbMade = false;
    bool mbRunning = false;
};
