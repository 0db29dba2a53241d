/** Resolves after the next frame is painted (a task queued from the frame's callback runs after it). */
export function nextPaint(): Promise<number> {
	return new Promise((resolve) =>
		requestAnimationFrame(() => {
			const channel = new MessageChannel();
			channel.port1.onmessage = () => resolve(performance.now());
			channel.port2.postMessage(null);
		})
	);
}
