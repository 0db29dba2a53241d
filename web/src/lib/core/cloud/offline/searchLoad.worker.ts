/// <reference lib="webworker" />
import { handleLoad } from './searchWorkerMessages';

self.onmessage = async (event: MessageEvent) => {
	const answer = await handleLoad(event.data ?? {});
	if (answer.success) self.postMessage(answer, [answer.plaintext.buffer]);
	else self.postMessage(answer);
};
