// Builds a fresh SQLite database from an SQL file, replacing any old file:
//     quorvel_makedb <schema.sql> <database>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <sqlite3.h>

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::cerr << "usage: quorvel_makedb <schema.sql> <database>\n";
        return 2;
    }
    const std::string sqlPath = argv[1];
    const std::string dbPath = argv[2];
    // Built beside the target and renamed over it, so a failed build leaves no half file.
    const std::string tmpPath = dbPath + ".tmp";

    std::ifstream in(sqlPath, std::ios::binary);
    if (!in) {
        std::cerr << "quorvel_makedb: cannot read " << sqlPath << "\n";
        return 1;
    }
    std::ostringstream sql;
    sql << in.rdbuf();

    std::remove(tmpPath.c_str());
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(tmpPath.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                             nullptr);
    char* error = nullptr;
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, sql.str().c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        std::cerr << "quorvel_makedb: " << sqlPath << ": "
                  << (error ? error : sqlite3_errmsg(db)) << "\n";
        sqlite3_free(error);
        sqlite3_close(db);
        std::remove(tmpPath.c_str());
        return 1;
    }
    if (sqlite3_close(db) != SQLITE_OK || std::rename(tmpPath.c_str(), dbPath.c_str()) != 0) {
        std::cerr << "quorvel_makedb: cannot write " << dbPath << "\n";
        std::remove(tmpPath.c_str());
        return 1;
    }
    return 0;
}
