-- The update records' schema from version 1 to version 2: the signature of each run's package as
-- the station's policy took it (see schema.sql), and the start index ordered by run id too, so that
-- a listing is read a page at a time, each page from where the last one ended. Applied once, to a
-- database of version 1.

ALTER TABLE runs ADD COLUMN signature_state TEXT;
ALTER TABLE runs ADD COLUMN key_fingerprint TEXT;
ALTER TABLE runs ADD COLUMN signature_counter BIGINT;
ALTER TABLE runs ADD COLUMN data_sha256 TEXT;
DROP INDEX IF EXISTS runs_by_start;
CREATE INDEX runs_by_start ON runs (started_utc, run_id);
