-- The update records' schema, version 4: one row per run, one per item of the run. The program
-- applies it to a new SQLite database of its own and, on first use, to a configured PostgreSQL
-- server; a database administrator may apply it by hand instead (psql -f). Applying it twice does
-- no harm. A database of an older version N is brought forward by migrate-(N+1).sql and those after
-- it, in turn (the program does that itself; by hand: psql -f).
-- Times are UTC as ISO 8601 texts with milliseconds, which sort as the times do. outcome is one of
-- running, passed, failed, aborted, interrupted. process_id and process_start name the program that
-- ran the run on its station (to tell a run still going from one cut off); forwarded_utc is when
-- the station's run reached the server (always NULL on the server itself). signature_state is
-- verified, unsigned or unchecked (signed, but the station checked no signatures); key_fingerprint
-- is the SHA-256 of the verifying key; data_sha256 that of the data file's bytes verified at load.
-- code is the stable code of the reason (gauge-gone, signal, ...; the runner's manual page lists
-- them), empty for a pass.

CREATE TABLE IF NOT EXISTS tarvik_schema (
    version INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS runs (
    run_id TEXT PRIMARY KEY,
    started_utc TEXT NOT NULL,
    ended_utc TEXT,
    station TEXT NOT NULL,
    os_user TEXT NOT NULL,
    program TEXT NOT NULL,
    program_version TEXT NOT NULL,
    port_number INTEGER,
    device_path TEXT,
    adapter_serial TEXT,
    package_file TEXT,
    package_bytes BIGINT,
    package_sha256 TEXT,
    package_key_id TEXT,
    gauge_id TEXT,
    outcome TEXT NOT NULL,
    reason TEXT,
    firmware_blocks INTEGER,
    firmware_resends INTEGER,
    process_id BIGINT,
    process_start BIGINT,
    forwarded_utc TEXT,
    signature_state TEXT,
    key_fingerprint TEXT,
    signature_counter BIGINT,
    data_sha256 TEXT,
    operator TEXT,
    lot TEXT,
    code TEXT
);

CREATE TABLE IF NOT EXISTS run_items (
    run_id TEXT NOT NULL REFERENCES runs (run_id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    kind TEXT NOT NULL,
    version TEXT,
    name TEXT,
    status TEXT NOT NULL,
    duration_ms BIGINT,
    PRIMARY KEY (run_id, position)
);

CREATE INDEX IF NOT EXISTS runs_by_start ON runs (started_utc, run_id);
CREATE INDEX IF NOT EXISTS runs_by_outcome ON runs (outcome, started_utc);
CREATE INDEX IF NOT EXISTS runs_by_gauge ON runs (gauge_id, started_utc);
CREATE INDEX IF NOT EXISTS runs_by_station ON runs (station, started_utc);
CREATE INDEX IF NOT EXISTS runs_by_operator ON runs (operator, started_utc);
CREATE INDEX IF NOT EXISTS runs_by_lot ON runs (lot, started_utc);
CREATE INDEX IF NOT EXISTS runs_by_code ON runs (code, started_utc);
CREATE INDEX IF NOT EXISTS runs_not_forwarded ON runs (started_utc) WHERE forwarded_utc IS NULL;

INSERT INTO tarvik_schema (version) SELECT 4 WHERE NOT EXISTS (SELECT 1 FROM tarvik_schema);
