#!/usr/bin/python3
"""Whether one peer flooding /orvocore/command starves the rest of the node:
runs orvocore on examples/dummy_robot with a private rosmaster on a free
loopback port, starts ros_control, then, --repeat times, an idle phase and a
flood phase of --seconds each:

    idle   no peer
    flood  one roscpp peer publishing 1024-entry commands as fast as roscpp
           sends them (command_flood_probe flood)

In each phase a roscpp subscriber (command_flood_probe count) counts
/orvocore/joint_states per 0.5 s window, `rosservice call
/orvocore/ros_io/state` is timed back to back, and every ctrl_thread period
in /orvocore/statistics is kept. Prints one Markdown row per phase: the
windows' minimum and median count, the service calls' times, the largest
ctrl_thread period.

    /usr/bin/python3 bench/scripts/command_flood_starvation.py [--build build] [--probe PATH]
        [--seconds 4] [--repeat 3]

--build names the build whose orvocore runs; --probe the command_flood_probe
to use (default: the one of --build), so that an older build can be measured
with the probes of a newer one. rosmaster, orvocore and the peers are stopped
by their pids; every wait is bounded.
"""

import argparse
import os
import signal
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from slow_output_floods import ROOT, private_ros, stop, stop_all  # noqa: E402


def timed_calls(env, until):
    """Times `rosservice call /orvocore/ros_io/state` back to back until `until`."""
    times = []
    while time.monotonic() < until:
        start = time.monotonic()
        result = subprocess.run(["/usr/bin/rosservice", "call", "/orvocore/ros_io/state"], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        if result.returncode == 0:
            times.append(time.monotonic() - start)
    return times


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--probe")
    parser.add_argument("--seconds", type=float, default=4)
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    probe = os.path.abspath(args.probe or os.path.join(build, "bin", "command_flood_probe"))
    work, env, master = private_ros(build, "orvo2_flood_starvation_")
    core = None
    peers = []
    try:
        time.sleep(1.5)
        log = open(os.path.join(work, "orvocore.log"), "wb")
        core = subprocess.Popen([os.path.join(build, "bin", "orvocore"), "--config",
                                 os.path.join(ROOT, "examples", "dummy_robot", "config.yaml")],
                                env=env, stdout=log, stderr=subprocess.STDOUT)

        import rospy
        from orvo_msgs.msg import Statistics
        from std_srvs.srv import SetBool
        rospy.init_node("flood_starvation_monitor", anonymous=True, disable_signals=True)
        rospy.wait_for_service("/orvocore/ros_control/switch", timeout=30)
        reply = rospy.ServiceProxy("/orvocore/ros_control/switch", SetBool)(True)
        print(f"ros_control/switch: {reply.success} {reply.message}", file=sys.stderr)

        lock = threading.Lock()
        periods = []

        def on_statistics(msg):
            with lock:
                periods.extend(t.period for t in msg.thread_stats if t.name == "ctrl_thread")

        rospy.Subscriber("/orvocore/statistics", Statistics, on_statistics, queue_size=1000)
        time.sleep(2)

        rows = []
        for _ in range(args.repeat):
            for phase in ("idle", "flood"):
                if phase == "flood":
                    peers = [subprocess.Popen([probe, "flood", str(args.seconds + 4)], env=env,
                                              stdout=subprocess.PIPE, text=True)]
                    time.sleep(1.5)  # the peer connects and floods
                counter = subprocess.Popen([probe, "count", str(args.seconds)], env=env, stdout=subprocess.PIPE,
                                           text=True)
                time.sleep(0.5)  # the counter connects
                with lock:
                    periods.clear()
                calls = timed_calls(env, time.monotonic() + args.seconds - 0.5)
                with lock:
                    largest_period = max(periods, default=0.0)
                out, _ = counter.communicate(timeout=60)
                windows = [int(line.split()[2]) for line in out.splitlines() if line.startswith("window ")]
                sent = ""
                for p in peers:
                    text, _ = p.communicate(timeout=60)
                    sent = text.strip()
                peers = []
                rows.append(f"| {phase} | {min(windows, default=0)} | {statistics.median(windows) if windows else 0} | "
                            f"{' '.join(str(w) for w in windows)} | "
                            f"{' '.join(f'{t:.2f}' for t in calls)} | {largest_period * 1e3:.3f} | {sent} |")
                time.sleep(1)

        print("| phase | joint_states per 0.5 s min | median | all windows | rosservice call s | "
              "ctrl_thread period max ms | flood |")
        print("|---|---|---|---|---|---|---|")
        print("\n".join(rows))
        running = core.poll() is None
        rospy.signal_shutdown("done")
        status = stop(core, signal.SIGINT, timeout=30)
        print(f"orvocore still running: {running}; exit status after SIGINT: {status}; log: {log.name}")
    finally:
        stop_all(peers, core, master)


if __name__ == "__main__":
    main()
