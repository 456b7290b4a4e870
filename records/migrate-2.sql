-- The update records' schema from version 1 to version 2: the signature of each run's package as
-- the station's policy took it (see schema.sql). Applied once, to a database of version 1.

ALTER TABLE runs ADD COLUMN signature_state TEXT;
ALTER TABLE runs ADD COLUMN key_fingerprint TEXT;
ALTER TABLE runs ADD COLUMN signature_counter BIGINT;
ALTER TABLE runs ADD COLUMN data_sha256 TEXT;
