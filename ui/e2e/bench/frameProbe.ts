// What runs inside the page while a benchmark measures it: a long-task observer and a frame clock.
// These functions are handed to page.evaluate, so they use nothing from outside their own body.

export interface FrameProbeResult {
  longTasks: number;
  longTaskTotalMs: number;
  longTaskWorstMs: number;
  frames: number;
  /** Gaps between two frames longer than one and a half frame times. */
  longFrameGaps: number;
  /** Frames missed in those gaps. */
  droppedFrames: number;
  worstFrameGapMs: number;
  medianFrameMs: number;
}

interface ProbeWindow {
  __benchProbe?: { stop: () => FrameProbeResult };
}

/** Starts counting long tasks and the gaps between animation frames. */
export function startFrameProbe(): void {
  const longTasks: number[] = [];
  const observer = new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) longTasks.push(entry.duration);
  });
  observer.observe({ type: 'longtask', buffered: false });

  const frameTimes: number[] = [];
  let running = true;
  const tick = (time: number) => {
    frameTimes.push(time);
    if (running) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);

  (window as unknown as ProbeWindow).__benchProbe = {
    stop() {
      running = false;
      for (const entry of observer.takeRecords()) longTasks.push(entry.duration);
      observer.disconnect();
      const gaps = frameTimes.slice(1).map((time, index) => time - frameTimes[index]);
      const sorted = [...gaps].sort((a, b) => a - b);
      const frameMs = sorted.length > 0 ? sorted[Math.floor(sorted.length / 2)] : 1000 / 60;
      // A gap of more than one and a half frame times means at least one frame was not drawn.
      const dropped = gaps.filter((gap) => gap > 1.5 * frameMs);
      return {
        longTasks: longTasks.length,
        longTaskTotalMs: longTasks.reduce((sum, duration) => sum + duration, 0),
        longTaskWorstMs: Math.max(0, ...longTasks),
        frames: frameTimes.length,
        longFrameGaps: dropped.length,
        droppedFrames: dropped.reduce((sum, gap) => sum + Math.round(gap / frameMs) - 1, 0),
        worstFrameGapMs: Math.max(0, ...gaps),
        medianFrameMs: frameMs,
      };
    },
  };
}

export function stopFrameProbe(): FrameProbeResult {
  const probe = (window as unknown as ProbeWindow).__benchProbe;
  if (!probe) throw new Error('The frame probe was not started');
  return probe.stop();
}
