export { ChatColumn } from "./ChatColumn";
export { ChatTurnContext, useChatTurn, useChatTurnState, type ChatTurnState } from "./useChatTurn";
