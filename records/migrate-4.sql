-- The update records' schema from version 3 to version 4: the stable code of each run's reason
-- (see schema.sql; empty for a pass and for runs recorded before it), with an index for the
-- questions asked by it. Applied once, to a database of version 3.

ALTER TABLE runs ADD COLUMN code TEXT;
CREATE INDEX IF NOT EXISTS runs_by_code ON runs (code, started_utc);
