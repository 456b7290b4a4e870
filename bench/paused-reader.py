#!/usr/bin/python3
# A test executive that stops reading: the runner (--json) against the simulated gauge on a
# pseudo-terminal, its stdout a 4 KiB pipe nobody reads for PAUSE seconds, optionally SIGTERM
# after TERM seconds. Prints when the run ended (the log's APP_STATE_DONE) and when the process
# exited, from the runner's start.
#   bench/paused-reader.py BUILD_DIR PAUSE [TERM]
import fcntl, os, signal, subprocess, sys, tempfile, time

F_SETPIPE_SZ = 1031
build, pause = sys.argv[1], float(sys.argv[2])
term = float(sys.argv[3]) if len(sys.argv) > 3 else 0
env = dict(os.environ, XDG_DATA_HOME=tempfile.mkdtemp())
gauge = subprocess.Popen([build + "/bin/tarvik-gauge-sim", "--port", "42", "--on-after", "1"], env=env,
                         stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
time.sleep(0.5)
r, w = os.pipe()
fcntl.fcntl(r, F_SETPIPE_SZ, 4096)
started = time.time()
runner = subprocess.Popen([build + "/bin/tarvik-updater-cli", "--port", "42", "--json", build + "/share/Qn7-Sample-Update.zip"],
                          env=env, stdout=w, stderr=subprocess.DEVNULL)
os.close(w)
log = env["XDG_DATA_HOME"] + "/Tarvik/logfile.txt"
done = exited = asked = None
read = 0
os.set_blocking(r, False)
while exited is None or time.time() - started < pause:
    now = time.time() - started
    if term and asked is None and now >= term:
        runner.send_signal(signal.SIGTERM)
        asked = now
    if done is None and os.path.exists(log) and b"APP_STATE_DONE" in open(log, "rb").read():
        done = now
    if now >= pause:
        try:
            read += len(os.read(r, 65536))
        except BlockingIOError:
            pass
    if exited is None and runner.poll() is not None:
        exited = now
    time.sleep(0.02)
os.set_blocking(r, True)
while True:  # what is left in the pipe
    chunk = os.read(r, 65536)
    if not chunk:
        break
    read += len(chunk)
gauge.terminate()
print("pause %.0f s%s: run ended at %.1f s, process exited at %.1f s (exit %d), %d bytes read" %
      (pause, "" if not term else ", SIGTERM at %.1f s" % asked, done or -1, exited, runner.returncode, read))
