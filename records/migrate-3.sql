-- The update records' schema from version 2 to version 3: who ran each run and for which work
-- order or lot (see schema.sql), each with an index for the shift's questions. Applied once, to a
-- database of version 2.

ALTER TABLE runs ADD COLUMN operator TEXT;
ALTER TABLE runs ADD COLUMN lot TEXT;
CREATE INDEX IF NOT EXISTS runs_by_operator ON runs (operator, started_utc);
CREATE INDEX IF NOT EXISTS runs_by_lot ON runs (lot, started_utc);
