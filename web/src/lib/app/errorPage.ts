/** The root error page's texts for a status and the error's own message. */
export function errorPageText(
	status: number,
	message: string | undefined
): { message: string; hint: string } {
	if (status === 404) {
		return {
			message: 'Page not found',
			hint: "The page you're looking for doesn't exist or has been moved."
		};
	}
	return {
		message: status === 500 ? 'Internal server error' : message || 'Something went wrong',
		hint: 'Something went wrong. This might be a temporary issue.'
	};
}
