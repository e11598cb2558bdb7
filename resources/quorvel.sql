-- Schema and defaults of the delivered settings database (quorvel.mdb).
-- Text fields always hold text and yes/no fields 0 or 1, so readers need no case
-- for a field without a value.

BEGIN;

-- The settings record: exactly one row, never added to or deleted by the program.
-- Fields newer than the files in use come last, declared as SettingsStore::addedConfigFields
-- declares them: opening a file that lacks one adds it there. (No comments inside the
-- statement: SQLite keeps its text, and ALTER TABLE edits it.)
CREATE TABLE config (
    HomePage         TEXT    NOT NULL DEFAULT '',
    HelpPage         TEXT    NOT NULL DEFAULT '',
    ProxyName        TEXT    NOT NULL DEFAULT '',
    ProxyPort        INTEGER NOT NULL DEFAULT 0,
    UseProxy         BOOLEAN NOT NULL DEFAULT 0 CHECK (UseProxy IN (0, 1)),
    FetcherProgram   TEXT    NOT NULL DEFAULT '',
    StartupFile      TEXT    NOT NULL DEFAULT '',
    fetchimages      BOOLEAN NOT NULL DEFAULT 0 CHECK (fetchimages IN (0, 1)),
    showimages       BOOLEAN NOT NULL DEFAULT 1 CHECK (showimages IN (0, 1)),
    DownloadDir      TEXT    NOT NULL DEFAULT '',
    LinkTimeout      TEXT    NOT NULL DEFAULT '30',
    maxDLFilesize    TEXT    NOT NULL DEFAULT '1000000',
    originalPage     INTEGER NOT NULL DEFAULT 1,
    adjustimagelinks BOOLEAN NOT NULL DEFAULT 1 CHECK (adjustimagelinks IN (0, 1)),
    indexfilename    TEXT    NOT NULL DEFAULT 'index.htm',
    linkpages        BOOLEAN NOT NULL DEFAULT 1 CHECK (linkpages IN (0, 1)),
    ownlinks         BOOLEAN NOT NULL DEFAULT 0 CHECK (ownlinks IN (0, 1)),
    requisites       BOOLEAN NOT NULL DEFAULT 1 CHECK (requisites IN (0, 1)),
    scripts          TEXT    NOT NULL DEFAULT '' CHECK (scripts IN ('', 'run', 'keep', 'drop')),
    warc             BOOLEAN NOT NULL DEFAULT 0 CHECK (warc IN (0, 1)),
    chromium         TEXT    NOT NULL DEFAULT '',
    renderscan       BOOLEAN NOT NULL DEFAULT 1 CHECK (renderscan IN (0, 1))
);

-- One row per site that has filters; value is the site key.
CREATE TABLE url (
    value TEXT NOT NULL DEFAULT ''
);

-- One row per filter substring; url is the site key it belongs to.
CREATE TABLE substring (
    value TEXT NOT NULL DEFAULT '',
    url   TEXT NOT NULL DEFAULT ''
);

INSERT INTO config (HomePage, HelpPage, ProxyName, ProxyPort, UseProxy, FetcherProgram,
                    StartupFile, fetchimages, showimages, DownloadDir, LinkTimeout,
                    maxDLFilesize, originalPage, adjustimagelinks, indexfilename, linkpages, ownlinks,
                    requisites, scripts, warc, chromium, renderscan)
VALUES ('', '', '', 0, 0, '', '', 0, 1, '', '30', '1000000', 1, 1, 'index.htm', 1, 0, 1, '', 0, '', 1);

COMMIT;
