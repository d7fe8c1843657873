#!/usr/bin/python3
"""What a ROS command stream meets at each filter profile: runs orvocore on
examples/dummy_robot with a private rosmaster on a free loopback port, starts
ros_control, chooses the joint master's filter with the bridge's services
(set_filter_profile_safe/medium/fast, 1/5/20 Hz, or enable_joint_filter
false), and streams positions for one joint on /orvocore/command at --rate
Hz from this process, one orvocore per trial:

    ramp  from 0 to 2 rad at --fraction of the joint's URDF velocity limit; prints the
          lag of position_reference behind the command once both move at
          the ramp's speed (median over the last half of the ramp)
    sine  0.5 Hz around 0 whose peak speed is --fraction of the limit

Each trial prints whether the joint master's safety stop tripped (its line on
orvocore's output) and, for a ramp, the lag.

    /usr/bin/python3 bench/scripts/command_streams.py [--build build] --profile fast
        --shape sine --fraction 0.98 --rate 100 [--trials 4] [--seconds 4]

rosmaster and orvocore are stopped by their pids; every wait is bounded.
"""

import argparse
import math
import os
import signal
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from slow_output_floods import ROOT, private_ros, stop  # noqa: E402

VELOCITY_LIMITS = {"shoulder_yaw": 2.0, "shoulder_pitch": 2.0, "elbow_pitch": 2.5,
                   "wrist_roll": 3.0, "wrist_pitch": 3.0, "wrist_yaw": 3.5}  # dummy_arm.urdf
STOP_LINE = b"safety limits exceeded"
RAMP_END = 2.0  # rad, inside every joint's range


def call(name, kind, *request):
    """A service call that gives up after 10 s (a lost reply would otherwise hang)."""
    import rospy
    rospy.wait_for_service(name, timeout=30)
    reply = []
    caller = threading.Thread(target=lambda: reply.append(rospy.ServiceProxy(name, kind)(*request)),
                              daemon=True)
    caller.start()
    caller.join(10)
    if not reply:
        raise RuntimeError(f"{name}: no reply within 10 s")
    return reply[0]


def choose_filter(profile):
    from std_srvs.srv import SetBool, Trigger
    if profile == "off":
        return call("/orvocore/enable_joint_filter", SetBool, False).message
    return call(f"/orvocore/set_filter_profile_{profile}", Trigger).message


def command_at(args, t):
    speed = args.fraction * VELOCITY_LIMITS[args.joint]
    if args.shape == "ramp":
        return min(speed * t, RAMP_END)
    omega = 2 * math.pi * 0.5
    return speed / omega * math.sin(omega * t)


def ramp_lag(args, sent, states):
    """Median time by which position_reference trails the command, over the
    last half of the ramp: for each state, the time the command had that value."""
    speed = args.fraction * VELOCITY_LIMITS[args.joint]
    start = sent[0][0]
    end = min(args.seconds, RAMP_END / speed)
    lags = []
    for stamp, value in states:
        if stamp - start < end / 2 or value >= RAMP_END * 0.999 or stamp - start > end + 2:
            continue
        lags.append((stamp - start) - value / speed)
    lags.sort()
    return lags[len(lags) // 2] if lags else float("nan")


def trial(args, build, env, work, number):
    import rospy
    from orvo_msgs.msg import JointCommand, JointState
    from std_srvs.srv import SetBool
    log_path = os.path.join(work, f"orvocore_{number}.log")
    with open(log_path, "wb") as log:
        core = subprocess.Popen([os.path.join(build, "bin", "orvocore"), "--config",
                                 os.path.join(ROOT, "examples", "dummy_robot", "config.yaml")],
                                env=env, stdout=log, stderr=subprocess.STDOUT)
    states = []
    try:
        call("/orvocore/ros_control/switch", SetBool, True)
        reply = choose_filter(args.profile)
        index = []

        def on_state(msg):
            if not index:
                index.append(list(msg.name).index(args.joint))
            states.append((msg.header.stamp.to_sec(), msg.position_reference[index[0]]))

        # Only a ramp's lag needs the states; their callbacks would delay this
        # process's publishing.
        sub = (rospy.Subscriber("/orvocore/joint_states", JointState, on_state, queue_size=10000)
               if args.shape == "ramp" else None)
        pub = rospy.Publisher("/orvocore/command", JointCommand, queue_size=100)
        deadline = time.monotonic() + 10
        while pub.get_num_connections() == 0 and time.monotonic() < deadline:
            time.sleep(0.01)
        time.sleep(0.5)
        sent = []
        period = 1.0 / args.rate
        start = time.time()
        n = 0
        while True:
            due = start + n * period
            now = time.time()
            if due > now:
                time.sleep(due - now)
            t = time.time() - start
            if t > args.seconds:
                break
            value = command_at(args, t)
            pub.publish(JointCommand(name=[args.joint], position=[value], ctrl_mode=[1]))
            sent.append((start + t, value))
            n += 1
        time.sleep(1.0)
        if sub is not None:
            sub.unregister()
        pub.unregister()
    finally:
        status = stop(core, signal.SIGINT, timeout=15)
    with open(log_path, "rb") as log:
        output = log.read()
    tripped = STOP_LINE in output
    cause = next((line.decode(errors="replace").strip() for line in output.splitlines()
                  if b"joint_tx_limits" in line), "")
    late = max((b[0] - a[0] for a, b in zip(sent, sent[1:])), default=0.0)
    line = (f"trial {number}: profile {args.profile} ({reply}), {args.shape} at "
            f"{args.fraction:.0%} of {VELOCITY_LIMITS[args.joint]} rad/s, {args.rate} Hz, "
            f"{len(sent)} sent (largest gap {late * 1e3:.1f} ms): "
            f"{'safety stop (' + cause + ')' if tripped else 'no stop'}")
    if args.shape == "ramp" and not tripped:
        line += f", lag {ramp_lag(args, sent, states) * 1e3:.1f} ms"
    print(line + f", orvocore status {status}", flush=True)
    return tripped


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--profile", choices=["safe", "medium", "fast", "off"], required=True)
    parser.add_argument("--shape", choices=["ramp", "sine"], required=True)
    parser.add_argument("--fraction", type=float, required=True)
    parser.add_argument("--rate", type=float, default=100.0)
    parser.add_argument("--joint", default="elbow_pitch")
    parser.add_argument("--seconds", type=float, default=4.0)
    parser.add_argument("--trials", type=int, default=1)
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    work, env, master = private_ros(build, "orvo2_command_streams_")
    try:
        time.sleep(1.5)
        import rospy
        rospy.init_node("command_streams", anonymous=True, disable_signals=True)
        trips = runs = 0
        for n in range(args.trials):
            try:
                trips += trial(args, build, env, work, n + 1)
                runs += 1
            except Exception as error:  # a lost service reply ends this trial only
                print(f"trial {n + 1}: {error}", flush=True)
        print(f"safety stops: {trips} of {runs}")
        rospy.signal_shutdown("done")
    finally:
        stop(master, signal.SIGTERM)
        subprocess.run(["rm", "-rf", work], check=False)


if __name__ == "__main__":
    main()
